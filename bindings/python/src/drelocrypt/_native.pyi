from typing import Any, List, Optional, Tuple, Union

ALL_MODES: int  # mask of every crypto mode
EXP_MAX: int  # the latest EXP accepted (9999-12-31 23:59:59 UTC)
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

def encode(query: Union[str, bytes], mode: int = ..., key_dir: Any = ..., *,
           expires_in: Optional[int] = ..., now: Optional[int] = ...) -> Union[str, bytes]: ...
def decode(token: Union[str, bytes], key_dir: Any = ..., modes: Any = ..., *,
           require_expiry: bool = ..., leeway: int = ..., now: Optional[int] = ...) -> Any: ...
def decode_pairs(pairs: List[Tuple[bytes, bytes]], as_str: bool, key_dir: Any, modes: Any,
                 require_expiry: bool, leeway: int, now: Optional[int]) -> Any: ...
def key_info(key_id: bytes, key_dir: Any) -> Tuple[Any, ...]: ...
def library_version() -> str: ...
def result_name(code: int) -> str: ...
def register(error: type, invalid_token: type, token_expired: type, key_file_error: type,
             argument_error: type) -> None: ...

Decoded: Any  # the struct sequence decode returns
