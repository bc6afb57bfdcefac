<?php

/**
 * The functions, classes and constants of the drelocrypt extension, as PHP
 * declares them.  generated/drelocrypt_arginfo.h is generated from this file by PHP's
 * own gen_stub.php (bindings/php/generate-arginfo.sh): change the
 * declarations here, never in the generated file.
 *
 * @generate-class-entries
 */

namespace {
    /**
     * Builds a token from a query string that holds a PID parameter.
     * $expiresIn (seconds) appends EXP=<now + $expiresIn> and the integrity
     * tag; $integrity appends the tag alone (crypto modes 0 and 1); $now
     * (Unix seconds) replaces the clock and is used only with $expiresIn.
     * $keyRing: a key ring, whose current/ directory is used instead of
     * $keyDir.
     */
    function drelo_encode(string $query, int $mode = 1, ?string $keyDir = null, ?int $expiresIn = null, ?int $now = null, bool $integrity = false, ?string $keyRing = null): string {}

    /**
     * Opens and checks a token.  $keyDir: null (tokens that need no key),
     * one key directory or a list tried in order (key rotation); $keyRing: a
     * key ring instead; $modes: the crypto modes accepted (null: mode 1
     * alone).  A tag is verified; $requireIntegrity refuses a token without
     * one.  EXP is checked: expired when $now > EXP + $leeway;
     * $requireExpiry refuses a token without a verified EXP, $maxLifetime
     * one whose EXP lies further ahead than $now + $maxLifetime + $leeway.
     * @return array{query: string, mode: int, expires_at: ?int, integrity: string, key_index: ?int, key_stage: ?string}
     */
    function drelo_decode(string $token, string|array|null $keyDir = null, ?array $modes = null, bool $requireExpiry = false, int $leeway = 0, ?int $now = null, bool $requireIntegrity = false, ?int $maxLifetime = null, ?string $keyRing = null): array {}

    /**
     * Opens a token from parsed parameters ($_GET): rebuilt as the encoder
     * wrote it and opened as drelo_decode opens it.
     * @return array{query: string, mode: int, expires_at: ?int, integrity: string, key_index: ?int, key_stage: ?string}
     */
    function drelo_decode_params(array $params, string|array|null $keyDir = null, ?array $modes = null, bool $requireExpiry = false, int $leeway = 0, ?int $now = null, bool $requireIntegrity = false, ?int $maxLifetime = null, ?string $keyRing = null): array {}

    /**
     * The descriptive fields of a key record (never key material).
     * @return array{key_id: string, key_size: int, id: string, version: int, market_id: string, creation_time: int}
     */
    function drelo_key_info(string $keyId, ?string $keyDir = null): array {}

    /** The version text of the seed library libdreloCrypt ("1.1"). */
    function drelo_library_version(): string {}
}

namespace Drelo {
    /**
     * @var int
     * @cvalue UER_OK
     */
    const UER_OK = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_NOKEY
     */
    const UER_NOKEY = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_NOFILE
     */
    const UER_NOFILE = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_BADPAD
     */
    const UER_BADPAD = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_BADPARM
     */
    const UER_BADPARM = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_NOMEM
     */
    const UER_NOMEM = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_BADSIZE
     */
    const UER_BADSIZE = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_BADURL
     */
    const UER_BADURL = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_CRC
     */
    const UER_CRC = UNKNOWN;
    /**
     * @var int
     * @cvalue UER_BADKEY
     */
    const UER_BADKEY = UNKNOWN;

    /**
     * A failure reported by the library; the code is the UER_* value behind
     * it (0 when there is none).
     */
    class Exception extends \Exception
    {
        protected string $reason = "none";

        /** The name of the code ("UER_NOFILE"), null for 0 and outside the family. */
        public function getName(): ?string {}

        /**
         * The one cause ("padding", "tag mismatch", "expired", ...), for
         * logs: never show it to a remote party.
         */
        public function getReason(): string {}
    }

    /** A token the caller must not trust (one message for every cause). */
    class InvalidTokenException extends Exception {}

    /** A token past its lifetime: now > EXP + leeway. */
    class ExpiredTokenException extends InvalidTokenException
    {
        protected int $expiredAt = 0;

        /** The token's EXP, Unix seconds. */
        public function getExpiredAt(): int {}
    }

    /** The partner's key record is missing or unusable. */
    class KeyException extends Exception
    {
        /**
         * From drelo_key_info: the fields of a key record that fails the
         * validity rule (UER_BADKEY); else null.
         */
        public ?array $info = null;
    }
}
