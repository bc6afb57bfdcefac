{
  "targets": [
    {
      "target_name": "drelocrypt",
      "sources": [
        "src/addon.cc",
        "src/token_calls.cc"
      ],
      "include_dirs": [
        "<!(node -p \"require('node-addon-api').include_dir\")",
        "<!@(node scripts/library.js include)"
      ],
      "dependencies": [
        "<!(node -p \"require('node-addon-api').targets\"):node_addon_api_except_all"
      ],
      "libraries": [
        "<!@(node scripts/library.js libs)"
      ],
      "ldflags": [
        "<!@(node scripts/library.js ldflags)"
      ],
      "defines": [
        "NAPI_VERSION=8"
      ],
      "cflags_cc": [
        "-std=c++20",
        "-Wall",
        "-Wextra"
      ]
    }
  ]
}
