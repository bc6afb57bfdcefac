package org.drelocrypt;

import java.io.ByteArrayOutputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Path;
import java.util.List;
import java.util.Objects;

/** Key directories and identifiers as the bytes the C library opens. */
final class FileNames {
    /** The charset the JDK itself gives file names in (sun.jnu.encoding). */
    private static final Charset NAMES = namesCharset();

    private FileNames() {}

    private static Charset namesCharset() {
        try {
            return Charset.forName(System.getProperty("sun.jnu.encoding", "UTF-8"));
        } catch (IllegalArgumentException e) {
            return StandardCharsets.UTF_8;
        }
    }

    /** The NUL-terminated name of a directory. */
    static byte[] directory(Path dir, String what) {
        Objects.requireNonNull(dir, what);
        if (dir.getFileSystem() != FileSystems.getDefault()) {
            throw new IllegalArgumentException(what + " " + dir + " is not on the default file system");
        }
        return terminated(dir.toString(), what);
    }

    /** The directories' names one after the other, each NUL-terminated. */
    static byte[] directories(List<Path> dirs) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (Path dir : dirs) out.writeBytes(directory(dir, "key directory"));
        return out.toByteArray();
    }

    /** A key identifier, NUL-terminated. */
    static byte[] identifier(String keyId) {
        Objects.requireNonNull(keyId, "keyId");
        for (int i = 0; i < keyId.length(); i++) {
            char c = keyId.charAt(i);
            if (Character.isHighSurrogate(c) && i + 1 < keyId.length()
                    && Character.isLowSurrogate(keyId.charAt(i + 1))) {
                i++;
            } else if (Character.isSurrogate(c)) {
                throw new IllegalArgumentException(
                        "keyId is not a UTF-16 text: a lone surrogate at index " + i);
            }
        }
        return terminated(keyId, "keyId");
    }

    private static byte[] terminated(String name, String what) {
        if (name.indexOf('\0') >= 0) throw new IllegalArgumentException(what + " holds a NUL character");
        byte[] bytes = name.getBytes(NAMES);
        byte[] out = new byte[bytes.length + 1];
        System.arraycopy(bytes, 0, out, 0, bytes.length);
        return out;
    }
}
