"""The built launcher's executable resources: its icon and its application manifest."""

import struct

import pytest

RT_ICON = 3
RT_GROUP_ICON = 14
RT_MANIFEST = 24
ENGLISH_US = 0x0409

ICON_GROUP_ID = 8
MANIFEST_ID = 1
ICON_IMAGES = [(2, 16), (3, 32), (4, 48), (5, 64), (6, 128), (7, 256)]  # (id, side)

IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
RESOURCE_DIRECTORY_INDEX = 2
BI_RGB = 0
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

EXPECTED_MANIFEST = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n'
    '  <assemblyIdentity version="1.0.0.0" processorArchitecture="x86" name="controls"'
    ' type="win32"/>\n'
    "  <dependency>\n"
    "    <dependentAssembly>\n"
    '      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls"'
    ' version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df"'
    ' language="*"/>\n'
    "    </dependentAssembly>\n"
    "  </dependency>\n"
    "</assembly>\n"
).encode("utf-8")


class PeImage:
    """The parts of a PE file these tests read: headers and the resource tree."""

    def __init__(self, data):
        self.data = data
        (pe_offset,) = self.unpack("<I", 0x3C)
        if data[pe_offset : pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = pe_offset + 4
        self.machine, section_count, _, _, _, optional_size, _ = self.unpack("<HHIIIHH", coff)
        optional = coff + 20
        (self.magic,) = self.unpack("<H", optional)
        (self.subsystem,) = self.unpack("<H", optional + 68)
        (directory_count,) = self.unpack("<I", optional + 92)
        if directory_count <= RESOURCE_DIRECTORY_INDEX:
            raise ValueError("no resource directory entry")
        self.resource_rva, _ = self.unpack("<II", optional + 96 + 8 * RESOURCE_DIRECTORY_INDEX)
        self.sections = []  # (virtual size, virtual address, file size, file offset)
        for index in range(section_count):
            header = optional + optional_size + 40 * index
            self.sections.append(self.unpack("<IIII", header + 8))

    def unpack(self, fmt, offset):
        end = offset + struct.calcsize(fmt)
        if offset < 0 or end > len(self.data):
            raise ValueError(f"read of {fmt} at {offset:#x} runs past the file")
        return struct.unpack_from(fmt, self.data, offset)

    def file_offset(self, rva):
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    def resources(self):
        """{(type, name, language): bytes}; string names are read as str."""
        if self.resource_rva == 0:
            return {}
        base = self.file_offset(self.resource_rva)
        found = {}
        for type_id, names in self._directory(base, 0):
            for name, languages in self._directory(base, names):
                for language, leaf in self._directory(base, languages):
                    data_rva, size, _, _ = self.unpack("<IIII", base + leaf)
                    start = self.file_offset(data_rva)
                    if start + size > len(self.data):
                        raise ValueError("resource data runs past the file")
                    found[(type_id, name, language)] = self.data[start : start + size]
        return found

    def _directory(self, base, offset):
        """The entries of one resource directory as (id or name, offset of target)."""
        named, numbered = self.unpack("<HH", base + offset + 12)
        entries = []
        for index in range(named + numbered):
            key, target = self.unpack("<II", base + offset + 16 + 8 * index)
            if key & 0x80000000:
                (length,) = self.unpack("<H", base + (key & 0x7FFFFFFF))
                start = base + (key & 0x7FFFFFFF) + 2
                key = self.data[start : start + 2 * length].decode("utf-16-le")
            entries.append((key, target & 0x7FFFFFFF))
        return entries


@pytest.fixture
def launcher(build_dir):
    return PeImage((build_dir / "bin" / "launcher.exe").read_bytes())


@pytest.fixture
def resources(launcher):
    return launcher.resources()


def test_launcher_is_a_32_bit_windowed_program(launcher):
    assert launcher.machine == IMAGE_FILE_MACHINE_I386
    assert launcher.magic == PE32_MAGIC
    assert launcher.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI


def test_resources_are_the_icon_and_the_manifest_only(resources):
    expected = {(RT_ICON, image_id, ENGLISH_US) for image_id, _ in ICON_IMAGES}
    expected |= {(RT_GROUP_ICON, ICON_GROUP_ID, ENGLISH_US), (RT_MANIFEST, MANIFEST_ID, ENGLISH_US)}
    assert set(resources) == expected  # so no version block either


def test_icon_group_lists_six_32_bit_images(resources):
    group = resources[(RT_GROUP_ICON, ICON_GROUP_ID, ENGLISH_US)]
    assert struct.unpack_from("<HHH", group) == (0, 1, len(ICON_IMAGES))
    assert len(group) == 6 + 14 * len(ICON_IMAGES)
    for index, (image_id, side) in enumerate(ICON_IMAGES):
        entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        image = resources[(RT_ICON, image_id, ENGLISH_US)]
        # A side of 256 is written as 0.
        assert entry == (side % 256, side % 256, 0, 0, 1, 32, len(image), image_id), image_id


@pytest.mark.parametrize("image_id, side", ICON_IMAGES)
def test_icon_image_is_an_uncompressed_bitmap_with_its_mask(resources, image_id, side):
    image = resources[(RT_ICON, image_id, ENGLISH_US)]
    assert not image.startswith(PNG_SIGNATURE)
    header_size, width, height, planes, bit_count, compression = struct.unpack_from(
        "<IiiHHI", image
    )
    assert (header_size, width, height) == (40, side, 2 * side)
    assert (planes, bit_count, compression) == (1, 32, BI_RGB)

    colour_size = side * side * 4
    mask_row = (side + 31) // 32 * 4
    assert len(image) == header_size + colour_size + mask_row * side

    # The mask marks exactly the fully transparent pixels, and the picture is neither
    # empty nor a full square.
    colour = image[header_size : header_size + colour_size]
    mask = image[header_size + colour_size :]
    alphas = colour[3::4]
    for row in range(side):
        for column in range(side):
            transparent = mask[row * mask_row + column // 8] & (0x80 >> (column % 8)) != 0
            assert transparent == (alphas[row * side + column] == 0), (row, column)
    assert 0 < alphas.count(0) < side * side


def test_manifest_is_the_exact_document(resources):
    assert resources[(RT_MANIFEST, MANIFEST_ID, ENGLISH_US)] == EXPECTED_MANIFEST
