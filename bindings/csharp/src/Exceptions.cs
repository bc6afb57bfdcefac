// The exceptions of failed calls.
using System;

namespace DreloCrypt
{
    /// <summary>A failure the library reported.  <see cref="Code"/> is the
    /// library's result code behind it (a negative UER_* value, 0 when none)
    /// and <see cref="Reason"/> its one cause ("padding", "checksum", "tag
    /// mismatch", ...), for logs: never show them to the sender of a token.</summary>
    public class DreloException : Exception
    {
        public DreloException(string message, int code, string reason) : base(message)
        {
            Code = code;
            Reason = reason;
        }

        public int Code { get; }

        public string Reason { get; }
    }

    /// <summary>A token that must not be trusted: malformed, failing its
    /// padding, checksum or tag, in a mode not accepted, without a lifetime
    /// or tag that was required.  The message is "invalid token" for every
    /// one of them, so that a page built from it does not tell which check
    /// failed.</summary>
    public class InvalidTokenException : DreloException
    {
        public InvalidTokenException(string message, int code, string reason) : base(message, code, reason)
        {
        }
    }

    /// <summary>A valid token past its lifetime: now is later than its EXP
    /// plus the leeway.</summary>
    public class ExpiredTokenException : InvalidTokenException
    {
        public ExpiredTokenException(string message, int code, string reason, DateTimeOffset expiredAt)
            : base(message, code, reason)
        {
            ExpiredAt = expiredAt;
        }

        /// <summary>The token's EXP.</summary>
        public DateTimeOffset ExpiredAt { get; }
    }

    /// <summary>The key record cannot be had or used: missing, unreadable,
    /// too large, or not valid.</summary>
    public class KeyException : DreloException
    {
        public KeyException(string message, int code, string reason) : this(message, code, reason, null)
        {
        }

        internal KeyException(string message, int code, string reason, KeyInfo keyInfo)
            : base(message, code, reason)
        {
            KeyInfo = keyInfo;
        }

        /// <summary>From <see cref="Drelo.KeyInfo"/>: the fields of a record
        /// that fails the validity rule; else null.</summary>
        public KeyInfo KeyInfo { get; }
    }

    /// <summary>An argument the library refused (a query string without PID,
    /// a lifetime in crypto mode 3, a negative leeway, ...), with the
    /// library's name of the cause in <see cref="Reason"/>.</summary>
    public class DreloArgumentException : ArgumentException
    {
        public DreloArgumentException(string message, string reason) : base(message)
        {
            Reason = reason;
        }

        public string Reason { get; }
    }
}
