"""python-can interface "taverlin-mqtt": the buses that taverlin-server
publishes to an MQTT broker, read back as one read-only can.Bus.

    can.Bus(interface="taverlin-mqtt", channel="mqtt://127.0.0.1:1883/lab1/+", auth_file="reader.auth")
    python3 -m can.logger -i taverlin-mqtt -c mqtt://127.0.0.1:1883 --auth_file=reader.auth -f bus.blf

It reads as taverlin-dump --mqtt does: the buses are those the servers'
retained statuses name at the start, each message's channel is PREFIX-BUS,
a message seen already (QoS 1 delivers twice) is dropped, and a gap in a
bus's sequence numbers is counted and logged. paho-mqtt's network thread
fills a queue that recv waits on. Needs paho-mqtt (the package's "mqtt"
extra, or Debian's python3-paho-mqtt).
"""

import logging
import ssl
import threading
from typing import Any, Dict, Optional, Tuple

import can

from ._broker_url import parse_broker_url, read_credentials
from ._bus_router import BusRouter
from ._frame_batch import BatchFrame

log = logging.getLogger("can.taverlin.mqtt")

_KEEP_ALIVE_S = 20
_ANSWER_WAIT_S = 10.0
_QOS = 1


def _paho():
    try:
        import paho.mqtt.client as paho
    except ImportError as error:
        raise can.CanInitializationError(
            "the taverlin-mqtt interface needs paho-mqtt: pip install 'taverlin[mqtt]', or on Debian "
            "apt-get install python3-paho-mqtt") from error
    return paho


def batch_frame_to_message(frame: BatchFrame, channel: str) -> can.Message:
    return can.Message(
        timestamp=frame.micros / 1e6,
        arbitration_id=frame.id,
        is_extended_id=frame.extended,
        is_remote_frame=frame.remote,
        is_fd=frame.fd,
        bitrate_switch=frame.brs,
        dlc=len(frame.data),
        data=None if frame.remote else frame.data,
        channel=channel,
        is_rx=not frame.sent,
    )


class TaverlinMqttBus(can.BusABC):
    """The buses under `channel`, mqtt[s]://HOST[:PORT][/PREFIX/BUS].

    `user` and `password`, or `auth_file` (the user name on its first line,
    the password on its second), log in to the broker. mqtts:// checks the
    broker's certificate against the system's authorities or those of
    `ca_file`; `insecure=True` checks nothing. `client_id` names the
    session (the broker's choice when not given). The frames of several
    buses come sorted by their stamps: one waits up to `hold` seconds for
    an earlier frame of another bus (0: in the order they reach the
    broker; one bus is never held). Waits up to 10 s for the
    broker and up to 2 s for the servers' statuses; refuses a channel that
    no server publishes a bus of.
    """

    def __init__(self, channel: Any = None, user: Optional[str] = None, password: Optional[str] = None,
                 auth_file: Optional[str] = None, ca_file: Optional[str] = None, insecure: bool = False,
                 client_id: Optional[str] = None, hold: float = 0.1,
                 can_filters: Optional[can.typechecking.CanFilters] = None, **kwargs: Any):
        paho = _paho()
        try:
            self._url = parse_broker_url(channel or "")
            if auth_file is not None:
                user, password = read_credentials(str(auth_file))
            if (ca_file is not None or insecure) and not self._url.tls:
                raise ValueError(f"{'insecure' if insecure else 'ca_file'} needs an mqtts:// broker")
        except ValueError as error:
            raise can.CanInitializationError(str(error)) from error
        self._router = BusRouter(self._url.filter, lambda line: log.warning("%s", line), float(hold))
        self._answered = threading.Event()
        self._refusal: Optional[str] = None
        self._lost = False
        self._connack = paho.connack_string
        self._error_text = paho.error_string
        # Values from python-can's command line come as numbers where they look like one.
        self._client = self._new_client(paho, "" if client_id is None else str(client_id))
        if user is not None:
            self._client.username_pw_set(str(user), None if password is None else str(password))
        if self._url.tls:
            self._client.tls_set(ca_certs=ca_file, cert_reqs=ssl.CERT_NONE if insecure else ssl.CERT_REQUIRED)
            if insecure:
                self._client.tls_insecure_set(True)
                log.warning("%s: the broker's certificate and name are not checked", self._url.broker)
        self._connect()
        names = self._router.wait_for_statuses()
        if not names:
            self._client.disconnect()
            self._client.loop_stop()
            raise can.CanInitializationError(f"no server publishes a bus that {self._url.filter} matches at "
                                             f"{self._url.broker}")
        self.channel_info = f"taverlin-mqtt {self._url.broker}: {', '.join(names)}"
        super().__init__(channel=channel, can_filters=can_filters, **kwargs)

    @property
    def buses(self) -> Dict[str, Dict[str, int]]:
        """PREFIX-BUS of each bus read, with its messages lost (gaps in the
        sequence numbers), duplicates dropped and frames dropped because
        recv fell more than a million frames behind."""
        return self._router.counts()

    def _new_client(self, paho, client_id: str):
        # paho-mqtt 2 asks which form of callbacks it should call.
        versions = getattr(paho, "CallbackAPIVersion", None)
        client = (paho.Client(versions.VERSION1, client_id=client_id, clean_session=True) if versions
                  else paho.Client(client_id=client_id, clean_session=True))
        # As taverlin-server and taverlin-dump: again after 1 s, doubling up to 30 s.
        client.reconnect_delay_set(min_delay=1, max_delay=30)
        client.on_connect = self._on_connect
        client.on_subscribe = lambda *_: self._answered.set()
        client.on_disconnect = self._on_disconnect
        client.on_message = lambda _client, _userdata, message: self._router.take(message.topic, message.payload)
        return client

    def _connect(self) -> None:
        try:
            self._client.connect(self._url.host, self._url.port, _KEEP_ALIVE_S)
        except (OSError, ValueError) as error:
            raise can.CanInitializationError(f"cannot reach {self._url.broker}: {error}") from error
        self._client.loop_start()
        if self._answered.wait(_ANSWER_WAIT_S) and self._refusal is None:
            return
        self._client.disconnect()
        self._client.loop_stop()
        raise can.CanInitializationError(
            f"{self._url.broker} refused the connection: {self._refusal} (check the user name and password)"
            if self._refusal else f"{self._url.broker} did not answer within {_ANSWER_WAIT_S:.0f} s")

    def _on_connect(self, client, _userdata, _flags, rc) -> None:
        if rc != 0:
            # Refused at the start, the bus is not made; later, it says so and waits.
            if self._answered.is_set():
                log.warning("%s refused the connection: %s", self._url.broker, self._connack(rc))
            else:
                self._refusal = self._connack(rc)
                self._answered.set()
            return
        client.subscribe([(f"{self._url.prefix}/status", _QOS), (f"{self._url.filter}/frames", _QOS)])
        if self._lost:
            log.warning("connected to %s again", self._url.broker)
        self._lost = False

    def _on_disconnect(self, _client, _userdata, rc) -> None:
        if rc == 0 or self._lost or not self._answered.is_set():
            return
        self._lost = True
        log.warning("lost %s (%s); trying again", self._url.broker, self._error_text(rc))

    def send(self, msg: can.Message, timeout: Optional[float] = None) -> None:
        raise can.CanOperationError(
            f"the bus read from {self._url.broker} is read-only: send through taverlin-server (its socketcand "
            "port) or to the converter itself")

    def _recv_internal(self, timeout: Optional[float]) -> Tuple[Optional[can.Message], bool]:
        taken = self._router.received.take(None if timeout is None else max(timeout, 0.0))
        return (None if taken is None else batch_frame_to_message(taken[1], taken[0])), False

    def shutdown(self) -> None:
        super().shutdown()
        self._client.disconnect()
        self._client.loop_stop()
