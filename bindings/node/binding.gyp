{
  "variables": {
    # The binding core shared with the Python and PHP bindings
    # (drelo_calls.h).  A packed tarball carries its own copy.
    "drelo_common_dir": "../common"
  },
  "targets": [
    {
      "target_name": "drelocrypt",
      "sources": [
        "src/addon.cc",
        "src/node_values.cc",
        "src/token_calls.cc"
      ],
      "include_dirs": [
        "<(drelo_common_dir)",
        "<!@(node scripts/library.js include)"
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
      # Exceptions stay on for std::bad_alloc, caught where memory is taken.
      "cflags_cc!": [
        "-fno-exceptions"
      ],
      "cflags_cc": [
        "-std=c++20",
        "-O2",
        "-Wall",
        "-Wextra"
      ]
    }
  ]
}
