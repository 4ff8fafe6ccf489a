"""A mosquitto broker on loopback for the tests, and a subscriber of it.

The broker listens on a free port with a configuration, a password file
(made by mosquitto_passwd) and an ACL of its own in a temporary folder:
each server's user may publish only under a prefix of its own name, the
reader may read everything. It keeps its state on disk across a restart,
so that a subscriber's session and the messages queued for it survive
the outages the tests make.
"""

import getpass
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

LIMIT = 20.0
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = shutil.which("mosquitto_passwd") or "/usr/bin/mosquitto_passwd"
OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"
READER = ("reader", "reader-secret")


def missing():
    """Why the broker tests cannot run here, or None."""
    for program in (MOSQUITTO, MOSQUITTO_PASSWD):
        if not os.access(program, os.X_OK):
            return f"{program} is missing (scripts/install-deps.sh installs mosquitto)"
    try:
        import paho.mqtt.client  # noqa: F401
    except ImportError:
        return "python3-paho-mqtt is missing (scripts/install-deps.sh installs it)"
    return None


def make_certificates(folder, names):
    """A test authority in `folder`, and a certificate it signs for each
    {stem: subjectAltName}: (the authority's file, {stem: (certificate, key)})."""
    def run(*args):
        subprocess.run([OPENSSL, *args], check=True, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=taverlin test CA")
    made = {}
    for stem, names_field in names.items():
        with open(os.path.join(folder, stem + ".ext"), "w") as file:
            file.write(f"subjectAltName={names_field}\n")
        run("req", *key, "-keyout", stem + ".key", "-out", stem + ".csr", "-subj", f"/CN={stem}")
        run("x509", "-req", "-in", stem + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", stem + ".pem", "-days", "2", "-extfile", stem + ".ext")
        made[stem] = (os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"))
    return os.path.join(folder, "ca.pem"), made


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Broker:
    """mosquitto with the users {name: password}; each may write NAME/#,
    and what `acl_lines` add after a user line of their own. With `tls`
    (authority, certificate, key files), a second listener on tls_port
    speaks TLS with that certificate; the subscriber keeps the plain one."""

    def __init__(self, users, acl_lines=(), tls=None):
        self.folder = tempfile.TemporaryDirectory(prefix="taverlin-mqtt-")
        self.port = free_port()
        self.tls_port = free_port() if tls else None
        path = self.folder.name
        self.passwords = os.path.join(path, "passwords")
        open(self.passwords, "w").close()
        for user, password in {**users, READER[0]: READER[1]}.items():
            subprocess.run([MOSQUITTO_PASSWD, "-b", self.passwords, user, password], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        acl = os.path.join(path, "acl")
        with open(acl, "w") as file:
            file.write("".join(line + "\n" for line in acl_lines))
            file.write(f"user {READER[0]}\ntopic read #\n\npattern readwrite %u/#\n")
        self.config = os.path.join(path, "mosquitto.conf")
        with open(self.config, "w") as file:
            # Run as root, mosquitto would become the user "mosquitto", who
            # cannot read this folder; as anyone else it stays who it is.
            file.write(f"user {getpass.getuser()}\n")
            file.write(f"listener {self.port} 127.0.0.1\n")
            if tls:
                file.write(f"listener {self.tls_port} 127.0.0.1\ncafile {tls[0]}\ncertfile {tls[1]}\nkeyfile {tls[2]}\n")
            file.write("allow_anonymous false\n"
                       f"password_file {self.passwords}\nacl_file {acl}\n"
                       f"persistence true\npersistence_location {path}/\n"
                       "max_queued_messages 0\nlog_dest stderr\nlog_type all\n")
            # Messages to the subscribers leave at once, as the server's do:
            # Nagle's algorithm would hold each until the last was
            # acknowledged, up to 40 ms later.
            file.write("set_tcp_nodelay true\n")
        self.process = None
        self.start()

    def start(self):
        self.log = open(os.path.join(self.folder.name, "broker.log"), "a")
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.config], stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                assert self.process.poll() is None, "mosquitto did not start: " + self.log_text()
                time.sleep(0.02)
        raise AssertionError("mosquitto did not listen on port %d" % self.port)

    def stop(self):
        """SIGTERM, which makes mosquitto save its state first."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def log_text(self):
        with open(os.path.join(self.folder.name, "broker.log")) as file:
            return file.read()

    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def tls_url(self):
        return f"mqtts://127.0.0.1:{self.tls_port}"

    def auth_file(self, user, password):
        path = os.path.join(self.folder.name, f"auth-{user}-{password}")
        with open(path, "w") as file:
            file.write(f"{user}\n{password}\n")
        return path

    def close(self):
        self.stop()
        self.folder.cleanup()


def encode_batch(bus, frames, sequence=0):
    """A frames message of [(id word, flags, data)], every stamp 0."""
    payload = bytes([1, len(bus)]) + bus.encode() + struct.pack("<IH", sequence, len(frames))
    for word, flags, data in frames:
        payload += struct.pack("<QIBB", 0, word, flags, len(data)) + data
    return payload


def publish(broker, user, password, topic, payload, retain=False):
    """Publishes one message as `user` with QoS 1 and waits until the broker
    has it (or, outside the user's ACL, has dropped it)."""
    import paho.mqtt.client as paho
    client = paho.Client(client_id=f"{user}-{broker.port}-{time.monotonic_ns()}")
    client.username_pw_set(user, password)
    client.connect("127.0.0.1", broker.port)
    client.loop_start()
    try:
        client.publish(topic, payload, qos=1, retain=retain).wait_for_publish(LIMIT)
    finally:
        client.loop_stop()
        client.disconnect()


def retained(broker, topic):
    """The message the broker keeps on `topic`, as a new reader gets it, or None."""
    import paho.mqtt.client as paho
    got = []
    came = threading.Event()
    client = paho.Client(client_id=f"retained-{broker.port}-{time.monotonic_ns()}")
    client.username_pw_set(*READER)
    client.on_connect = lambda client, userdata, flags, rc: client.subscribe(topic, qos=1)
    client.on_message = lambda client, userdata, message: (got.append(bytes(message.payload)), came.set())
    client.connect("127.0.0.1", broker.port)
    client.loop_start()
    try:
        # A kept message comes at once after the subscription.
        came.wait(2)
    finally:
        client.loop_stop()
        client.disconnect()
    return got[0] if got else None


def decode_batch(payload):
    """(bus, sequence, [(micros, id word, flags, data)]) of a frames message."""
    version, name_size = payload[0], payload[1]
    assert version == 1, f"batch version {version}"
    at = 2 + name_size
    bus = payload[2:at].decode()
    sequence, count = struct.unpack_from("<IH", payload, at)
    at += 6
    frames = []
    for _ in range(count):
        micros, word, flags, length = struct.unpack_from("<QIBB", payload, at)
        at += 14
        frames.append((micros, word, flags, bytes(payload[at:at + length])))
        at += length
    assert at == len(payload), "bytes after the last frame"
    return bus, sequence, frames


class Subscriber:
    """The reader's session (kept by the broker across its restarts), with
    every message it got, in order, by topic."""

    def __init__(self, broker, topic="#"):
        import paho.mqtt.client as paho
        self.messages = []
        self._lock = threading.Lock()
        self._subscribed = threading.Event()
        self.client = paho.Client(client_id=f"reader-{broker.port}", clean_session=False)
        self.client.username_pw_set(*READER)
        self.client.reconnect_delay_set(min_delay=0.1, max_delay=0.5)
        self.client.on_connect = lambda client, userdata, flags, rc: client.subscribe(topic, qos=1)
        self.client.on_subscribe = lambda *args: self._subscribed.set()
        self.client.on_message = self._take
        self.client.connect("127.0.0.1", broker.port)
        self.client.loop_start()
        assert self._subscribed.wait(LIMIT), "the subscription was not confirmed"

    def _take(self, client, userdata, message):
        with self._lock:
            self.messages.append((message.topic, bytes(message.payload), message.retain))

    def on(self, topic):
        with self._lock:
            return [(payload, retain) for (got, payload, retain) in self.messages if got == topic]

    def wait_for(self, done, limit=LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if done():
                return True
            time.sleep(0.02)
        return False

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()
