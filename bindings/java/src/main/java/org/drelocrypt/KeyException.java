package org.drelocrypt;

import java.util.Optional;

/** The key record cannot be had or used: missing, unreadable, too large, or not valid. */
public class KeyException extends DreloException {
    private static final long serialVersionUID = 1L;

    private final transient KeyInfo keyInfo;

    public KeyException(String message, int code, String reason) {
        this(message, code, reason, null);
    }

    KeyException(String message, int code, String reason, KeyInfo keyInfo) {
        super(message, code, reason);
        this.keyInfo = keyInfo;
    }

    /** From {@link Drelo#keyInfo}: the fields of a record that fails the validity rule. */
    public Optional<KeyInfo> keyInfo() {
        return Optional.ofNullable(keyInfo);
    }
}
