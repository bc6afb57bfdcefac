<?php

/*
 * The functions and classes of the drelocrypt extension, as PHP declares
 * them (drelocrypt_arginfo.h holds the same signatures for the engine).
 */

namespace {
    /** Builds a token from a query string that holds a PID parameter. */
    function drelo_encode(string $query, int $mode = 1, ?string $keyDir = null): string {}

    /**
     * Opens and checks a token.  $keyDir: one key directory or a list tried
     * in order (key rotation); $modes: the crypto modes accepted.
     * @return array{query: string, mode: int}
     */
    function drelo_decode(string $token, string|array|null $keyDir = null, ?array $modes = null): array {}

    /**
     * The descriptive fields of a key record (never key material).
     * @return array{key_id: string, key_size: int, id: string, version: int, market_id: string, creation_time: int}
     */
    function drelo_key_info(string $keyId, ?string $keyDir = null): array {}

    /** The library's version string ("1.1"). */
    function drelo_library_version(): string {}
}

namespace Drelo {
    /** @var int */
    const UER_OK = 0;
    /** @var int */
    const UER_NOKEY = -1;
    /** @var int */
    const UER_NOFILE = -2;
    /** @var int */
    const UER_BADPAD = -3;
    /** @var int */
    const UER_BADPARM = -4;
    /** @var int */
    const UER_NOMEM = -5;
    /** @var int */
    const UER_BADSIZE = -6;
    /** @var int */
    const UER_BADURL = -7;
    /** @var int */
    const UER_CRC = -8;
    /** @var int */
    const UER_BADKEY = -9;

    /** A failure reported by the library; the code is its UER_* value. */
    class Exception extends \Exception
    {
        /** The name of the code ("UER_NOFILE"), null outside the family. */
        public function getName(): ?string {}
    }

    /** A token the caller must not trust (one message for every cause). */
    class InvalidTokenException extends Exception {}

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
