from typing import Optional, Tuple

ALL_MODES: int  # mask of every crypto mode for decode()
UER_OK: int
UER_NOKEY: int
UER_NOFILE: int
UER_BADPAD: int
UER_BADPARM: int
UER_NOMEM: int
UER_BADSIZE: int
UER_BADURL: int
UER_CRC: int
UER_BADKEY: int

def encode(query: bytes, mode: int, key_dir: Optional[bytes]) -> Tuple[int, Optional[bytes]]: ...
def decode(
    token: bytes, key_dirs: Tuple[Optional[bytes], ...], modes: int
) -> Tuple[int, Optional[bytes], int]: ...
def key_info(
    key_id: bytes, key_dir: Optional[bytes]
) -> Tuple[int, Optional[Tuple[str, int, str, int, str, int]]]: ...
def library_version() -> Tuple[int, Optional[str]]: ...
def code_info(code: int, decoding: bool, key_dir_given: bool) -> Tuple[Optional[str], str, int]: ...
