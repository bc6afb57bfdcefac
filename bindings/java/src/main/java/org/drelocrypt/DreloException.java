package org.drelocrypt;

/**
 * A failure the library reported.  {@link #code()} is the library's result
 * code behind it (a negative {@code UER_*} value, 0 when none) and
 * {@link #reason()} its one cause ("padding", "checksum", "tag mismatch",
 * ...), for logs: never show them to the sender of a token.
 */
public class DreloException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int code;
    private final String reason;

    public DreloException(String message, int code, String reason) {
        super(message);
        this.code = code;
        this.reason = reason;
    }

    /** The library's result code ({@code UER_*}), 0 when none. */
    public int code() {
        return code;
    }

    /** The one cause, as the library names it. */
    public String reason() {
        return reason;
    }
}
