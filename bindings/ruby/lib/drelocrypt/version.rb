module DreloCrypt
  # The version of this gem, the project's version.
  VERSION = "1.2.0"
end
