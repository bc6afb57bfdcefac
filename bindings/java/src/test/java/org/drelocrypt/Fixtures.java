package org.drelocrypt;

import java.nio.file.Path;

/** Where the tests find the repository's files (system property drelo.root). */
final class Fixtures {
    static final Path ROOT = Path.of(System.getProperty("drelo.root", "../..")).toAbsolutePath().normalize();
    static final Path VECTORS = ROOT.resolve("tests/vectors");
    static final Path KEYS = ROOT.resolve("examples/keys");
    static final Path PREVIOUS_KEYS = ROOT.resolve("examples/handoff/keys/previous");
    static final String QUERY = "PID=ABC1234&N=12";
    static final String TOKEN_MODE_1 = "PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD";
    static final String TOKEN_MODE_0 = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB";

    static final EncodeOptions MODE_1 = EncodeOptions.defaults().keyDir(KEYS);
    static final DecodeOptions OPEN_1 = DecodeOptions.defaults().keyDirs(KEYS);

    private Fixtures() {}
}
