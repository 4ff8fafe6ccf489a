"""The channel of the taverlin-mqtt bus, as taverlin-dump --mqtt takes it:
mqtt[s]://HOST[:PORT][/PREFIX/BUS], PREFIX and BUS each a name or '+'
(every bus of every server when not given), and the credentials file of
--mqtt-auth-file.

    "mqtt://127.0.0.1:1883/lab1/+" -> 127.0.0.1, 1883, no TLS, "lab1/+"
    "mqtts://[::1]"                -> ::1, 8883, TLS, "+/+"
"""

import re
from typing import NamedTuple, Tuple

EVERY_BUS = "+/+"
_PORTS = {"mqtt": 1883, "mqtts": 8883}
_LONGEST_LEVEL = 64
_URL = re.compile(r"(mqtts?)://(\[[0-9A-Fa-f:.]+\]|[^/:\[\]]+)(?::(\d{1,5}))?(?:/(.*))?")


class BrokerUrl(NamedTuple):
    host: str
    port: int
    tls: bool
    filter: str  # PREFIX/BUS

    @property
    def prefix(self) -> str:
        return self.filter.split("/")[0]

    @property
    def broker(self) -> str:
        scheme = "mqtts" if self.tls else "mqtt"
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"{scheme}://{host}:{self.port}"


def level_ok(level: str) -> bool:
    """A topic level that names a server or a bus, or '+'."""
    if level == "+":
        return True
    return 0 < len(level) <= _LONGEST_LEVEL and all(" " < c <= "~" and c not in "/+#" for c in level)


def parse_broker_url(text: str) -> BrokerUrl:
    """The parts of `text`; ValueError saying what is expected otherwise."""
    match = _URL.fullmatch(str(text).strip())
    levels = (match.group(4) or EVERY_BUS).split("/") if match else []
    port = int(match.group(3) or _PORTS[match.group(1)]) if match else 0
    if not match or len(levels) != 2 or not all(level_ok(level) for level in levels) or not 0 < port < 65536:
        raise ValueError(f"channel {text!r} is no broker: give mqtt://HOST:PORT[/PREFIX/BUS] (or mqtts://), PREFIX "
                         "and BUS a name or '+', e.g. mqtt://127.0.0.1:1883/lab1/+")
    return BrokerUrl(match.group(2).strip("[]"), port, match.group(1) == "mqtts", "/".join(levels))


def read_credentials(path: str) -> Tuple[str, str]:
    """The user name on the first line of the file, the password on the second."""
    try:
        with open(path, encoding="utf-8", newline="") as file:
            lines = file.read().splitlines()
    except OSError as error:
        raise ValueError(f"auth_file: cannot read {path}: {error.strerror}") from error
    if not lines or not lines[0]:
        raise ValueError(f"auth_file: cannot read a user name from the first line of {path}")
    return lines[0], lines[1] if len(lines) > 1 else ""
