"""The link's messages as Google's protobuf runtime sees them, from the schema in bench/insole.proto,
compiled by protoc when first imported (no generated code is kept in the tree)."""

import os
import shutil
import subprocess
import tempfile

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "bench")
SCHEMA_PACKAGE = "zris_bench"


def _compiled_pool():
    protoc = shutil.which("protoc")
    if protoc is None:
        raise RuntimeError("protoc not found: scripts/install-deps installs protobuf-compiler")
    with tempfile.TemporaryDirectory() as scratch:
        descriptor_set = os.path.join(scratch, "insole.pb")
        subprocess.run([protoc, "-I", SCHEMA_DIR, "--descriptor_set_out=" + descriptor_set, "insole.proto"], check=True)
        with open(descriptor_set, "rb") as f:
            files = descriptor_pb2.FileDescriptorSet.FromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for file in files.file:
        pool.Add(file)
    return pool


_POOL = _compiled_pool()


def message_class(name):
    return message_factory.GetMessageClass(_POOL.FindMessageTypeByName(SCHEMA_PACKAGE + "." + name))


def enum_values(name):
    """The numbers that have a name in the schema's enum `name`."""
    return frozenset(value.number for value in _POOL.FindEnumTypeByName(SCHEMA_PACKAGE + "." + name).values)


InsoleReq = message_class("InsoleReq")
InsoleResp = message_class("InsoleResp")
