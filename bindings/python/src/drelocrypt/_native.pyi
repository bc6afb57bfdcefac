from typing import Any, List, Optional, Tuple, Union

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
           expires_in: Optional[int] = ..., now: Optional[int] = ..., integrity: bool = ...,
           key_ring: Any = ...) -> Union[str, bytes]: ...
def decode(token: Union[str, bytes], key_dir: Any = ..., modes: Any = ..., *,
           require_expiry: bool = ..., leeway: int = ..., now: Optional[int] = ...,
           require_integrity: bool = ..., max_lifetime: Optional[int] = ...,
           key_ring: Any = ...) -> Any: ...
def decode_pairs(pairs: List[Any], as_str: bool, key_dir: Any, modes: Any,
                 require_expiry: bool, leeway: int, now: Optional[int], require_integrity: bool,
                 max_lifetime: Optional[int], key_ring: Any) -> Any: ...
def key_info(key_id: bytes, key_dir: Any) -> Tuple[Any, ...]: ...
def library_version() -> str: ...
def project_version() -> str: ...
def result_name(code: int) -> str: ...
def register(error: type, invalid_token: type, token_expired: type, key_file_error: type,
             argument_error: type) -> None: ...

Decoded: Any  # the struct sequence decode returns
def make_decoded(query: Any, mode: int, expires_at: Optional[int], integrity: str,
                 key_index: Optional[int], key_stage: Optional[str]) -> Any: ...
