{
  "targets": [
    {
      "target_name": "drelocrypt",
      "sources": [
        "src/addon.cc",
        "src/node_values.cc",
        "src/token_calls.cc"
      ],
      # libdrelotoken (dreloToken.h) and libdreloCrypt beside it, from a
      # build tree or pkg-config: scripts/library.js knows which.
      "include_dirs": [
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
