package org.drelocrypt;

/**
 * An argument the library refused (a query string without PID, a lifetime
 * in crypto mode 3, a negative leeway, ...): an {@link
 * IllegalArgumentException} whose message names the one cause, with the
 * library's name of it in {@link #reason()}.
 */
public class DreloArgumentException extends IllegalArgumentException {
    private static final long serialVersionUID = 1L;

    private final String reason;

    public DreloArgumentException(String message, String reason) {
        super(message);
        this.reason = reason;
    }

    /** The one cause, as the library names it ("no pid", "lifetime mode", ...). */
    public String reason() {
        return reason;
    }
}
