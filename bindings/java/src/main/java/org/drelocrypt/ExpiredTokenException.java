package org.drelocrypt;

import java.time.Instant;

/** A valid token past its lifetime: now is later than its EXP + leeway. */
public class ExpiredTokenException extends InvalidTokenException {
    private static final long serialVersionUID = 1L;

    private final Instant expiredAt;

    public ExpiredTokenException(String message, int code, String reason, Instant expiredAt) {
        super(message, code, reason);
        this.expiredAt = expiredAt;
    }

    /** The token's EXP. */
    public Instant expiredAt() {
        return expiredAt;
    }
}
