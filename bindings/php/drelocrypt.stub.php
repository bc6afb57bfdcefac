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
     * $expiresIn (seconds, crypto mode 1 only) appends EXP=<now + $expiresIn>
     * as the last parameter; $now (Unix seconds) replaces the clock.
     */
    function drelo_encode(string $query, int $mode = 1, ?string $keyDir = null, ?int $expiresIn = null, ?int $now = null): string {}

    /**
     * Opens and checks a token.  $keyDir: null (tokens that need no key),
     * one key directory or a list tried in order (key rotation); $modes: the
     * crypto modes accepted.  An EXP parameter is checked: expired when
     * $now > EXP + $leeway.
     * @return array{query: string, mode: int}
     */
    function drelo_decode(string $token, string|array|null $keyDir = null, ?array $modes = null, bool $requireExpiry = false, int $leeway = 0, ?int $now = null): array {}

    /**
     * Opens a token from parsed parameters ($_GET): rebuilt as the encoder
     * wrote it and opened as drelo_decode opens it.
     * @return array{query: string, mode: int}
     */
    function drelo_decode_params(array $params, string|array|null $keyDir = null, ?array $modes = null, bool $requireExpiry = false, int $leeway = 0, ?int $now = null): array {}

    /**
     * The descriptive fields of a key record (never key material).
     * @return array{key_id: string, key_size: int, id: string, version: int, market_id: string, creation_time: int}
     */
    function drelo_key_info(string $keyId, ?string $keyDir = null): array {}

    /** The library's version string ("1.1"). */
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

    /** A failure reported by the library; the code is its UER_* value. */
    class Exception extends \Exception
    {
        /** The name of the code ("UER_NOFILE"), null outside the family. */
        public function getName(): ?string {}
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
