package org.drelocrypt;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.util.Properties;

/** The versions build.sh recorded in the jar (versions.properties). */
final class Versions {
    static final String BINDING;
    static final String SEED_LIBRARY;

    static {
        Properties p = new Properties();
        try (InputStream in = Versions.class.getResourceAsStream("versions.properties")) {
            if (in != null) p.load(in);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        BINDING = p.getProperty("binding", "unknown");
        SEED_LIBRARY = p.getProperty("seed-library", "unknown");
    }

    private Versions() {}
}
