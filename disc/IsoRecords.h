#pragma once
// The records of ISO 9660 (ECMA-119) as they lie in a sector: the volume
// descriptor and the directory record. The reader, the rewrite and the
// sample disc tool all take their offsets from these one description, so a
// field cannot sit at one place in one of them and elsewhere in another.
// Numbers marked "both" hold the little-endian value, then the big-endian one.
#include <cstddef>
#include <cstdint>

namespace vu2 {

// Primary (type 1) and supplementary (type 2) descriptors share this layout.
struct VolumeDescriptorLayout {
    uint8_t Type; // 1 primary, 2 supplementary, 255 end of the set
    uint8_t Id[5]; // "CD001"
    uint8_t Version;
    uint8_t Unused1;
    uint8_t SystemId[32];
    uint8_t VolumeId[32];
    uint8_t Unused2[8];
    uint8_t SpaceSize[8]; // both: sectors in the volume
    uint8_t Escapes[32]; // a supplementary descriptor's character set; Joliet's "%/@", "%/C", "%/E"
    uint8_t SetSize[4]; // both
    uint8_t SequenceNumber[4]; // both
    uint8_t BlockSize[4]; // both
    uint8_t PathTableSize[8]; // both
    uint8_t PathTableLE[4];
    uint8_t OptionalPathTableLE[4];
    uint8_t PathTableBE[4];
    uint8_t OptionalPathTableBE[4];
    uint8_t Root[34]; // the root folder's directory record
    uint8_t VolumeSetId[128];
    uint8_t PublisherId[128];
    uint8_t PreparerId[128];
    uint8_t ApplicationId[128];
    uint8_t CopyrightFile[37];
    uint8_t AbstractFile[37];
    uint8_t BibliographicFile[37];
    uint8_t Dates[4][17]; // creation, modification, expiration, effective
    uint8_t FileStructureVersion;
    uint8_t Reserved1;
    uint8_t ApplicationUse[512]; // "CD-XA001" at its byte 141 on an XA disc
    uint8_t Reserved2[653];
};
static_assert(sizeof(VolumeDescriptorLayout) == 2048, "a volume descriptor fills its sector");
static_assert(offsetof(VolumeDescriptorLayout, SpaceSize) == 80);
static_assert(offsetof(VolumeDescriptorLayout, Escapes) == 88);
static_assert(offsetof(VolumeDescriptorLayout, BlockSize) == 128);
static_assert(offsetof(VolumeDescriptorLayout, PathTableBE) == 148);
static_assert(offsetof(VolumeDescriptorLayout, Root) == 156);
static_assert(offsetof(VolumeDescriptorLayout, Dates) == 813);
static_assert(offsetof(VolumeDescriptorLayout, FileStructureVersion) == 881);

// A directory record's fixed part; the name follows at `Name`, padded to an
// even length, then the system use area (XA, Rock Ridge).
struct DirectoryRecordLayout {
    uint8_t Length;
    uint8_t ExtendedLength;
    uint8_t Extent[8]; // both: the first sector
    uint8_t Size[8]; // both: in bytes
    uint8_t Date[7];
    uint8_t Flags; // kRecordFolder for a folder
    uint8_t UnitSize;
    uint8_t Gap;
    uint8_t SequenceNumber[4]; // both
    uint8_t NameLength;
    uint8_t Name[1];
};
static_assert(sizeof(DirectoryRecordLayout) == 34, "the shortest directory record has a one-byte name");
static_assert(offsetof(DirectoryRecordLayout, Extent) == 2);
static_assert(offsetof(DirectoryRecordLayout, Size) == 10);
static_assert(offsetof(DirectoryRecordLayout, Flags) == 25);
static_assert(offsetof(DirectoryRecordLayout, NameLength) == 32);

inline constexpr uint8_t kRecordFolder = 0x02;
inline constexpr size_t kRecordExtent = offsetof(DirectoryRecordLayout, Extent);
inline constexpr size_t kRecordSize = offsetof(DirectoryRecordLayout, Size);
inline constexpr size_t kRecordName = offsetof(DirectoryRecordLayout, Name);
inline constexpr size_t kMinRecordLength = sizeof(DirectoryRecordLayout);

// The XA system use field after a record's name: 14 bytes, the attributes
// big-endian at 4, "XA" at 6.
struct XaRecordLayout {
    uint8_t Owner[4];
    uint8_t Attributes[2];
    uint8_t Signature[2]; // "XA"
    uint8_t FileNumber;
    uint8_t Reserved[5];
};
static_assert(sizeof(XaRecordLayout) == 14);

} // namespace vu2
