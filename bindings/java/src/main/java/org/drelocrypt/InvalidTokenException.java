package org.drelocrypt;

/**
 * A token that must not be trusted: malformed, failing its padding,
 * checksum or tag, in a mode not accepted, without a lifetime or tag that
 * was required.  The message is "invalid token" for every one of them, so
 * that a page built from it does not tell which check failed.
 */
public class InvalidTokenException extends DreloException {
    private static final long serialVersionUID = 1L;

    public InvalidTokenException(String message, int code, String reason) {
        super(message, code, reason);
    }
}
