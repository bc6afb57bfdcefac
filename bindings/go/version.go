package drelocrypt

// Version is the version of this package, the project's version.
const Version = "1.2.0"
