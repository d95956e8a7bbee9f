"""Throw-away code signing for the end-to-end tests: a certificate authority and
publishers made with openssl, Authenticode signatures made with osslsigncode, and
ways to spoil a program file."""

import struct
import subprocess
from pathlib import Path

PUBLISHER_EXTENSIONS = """\
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
"""

# The COFF machine type of 32-bit ARM: a program this system cannot start.
MACHINE_ARM = 0x01C4


def _run(*command):
    subprocess.run(command, check=True, capture_output=True)


class Signer:
    """A certificate authority in `folder` that issues code-signing certificates to
    the publishers named, all with the same issuer."""

    def __init__(self, folder: Path, publishers=("A", "B")):
        self.folder = folder
        self.ca_key, self.ca_cert = folder / "ca.key", folder / "ca.pem"
        _run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=Quorvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign", "-keyout", self.ca_key, "-out", self.ca_cert)
        extensions = folder / "publisher.cnf"
        extensions.write_text(PUBLISHER_EXTENSIONS)
        for serial, name in enumerate(publishers, start=1):
            key, request, cert = (folder / f"{name}.{suffix}" for suffix in ("key", "csr", "pem"))
            _run("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
                 "-subj", f"/O=Publisher {name}/CN=Publisher {name}", "-keyout", key, "-out", request)
            _run("openssl", "x509", "-req", "-in", request, "-CA", self.ca_cert, "-CAkey", self.ca_key,
                 "-set_serial", str(serial), "-days", "2", "-extfile", extensions, "-out", cert)
            # The signature carries the publisher's certificate and the authority's.
            (folder / f"{name}.chain.pem").write_bytes(cert.read_bytes() + self.ca_cert.read_bytes())

    def sign(self, program: Path, out: Path, publisher: str) -> Path:
        """Writes a copy of `program` signed by `publisher` to `out`."""
        _run("osslsigncode", "sign", "-certs", self.folder / f"{publisher}.chain.pem",
             "-key", self.folder / f"{publisher}.key", "-n", "Quorvel", "-in", program, "-out", out)
        return out


def tamper(program: Path, out: Path) -> Path:
    """A copy of `program` with one byte of its signed content changed."""
    data = bytearray(program.read_bytes())
    data[len(data) // 2] ^= 0xFF
    out.write_bytes(data)
    return out


def set_machine(program: Path, out: Path, machine: int) -> Path:
    """A copy of `program` whose COFF header names another machine type."""
    data = bytearray(program.read_bytes())
    pe_header = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<H", data, pe_header + 4, machine)
    out.write_bytes(data)
    return out
