#include "core/ResModule.h"

#include <QFile>
#include <cstdint>
#include <vector>

namespace {

// Layout of the module, from the published description of the Windows
// executable format. Offsets are from the start of the structure named.
constexpr std::uint16_t DosMagic = 0x5A4D; // "MZ"
constexpr std::uint64_t DosHeaderSize = 64;
constexpr std::uint64_t DosPeOffsetField = 0x3C;
constexpr std::uint32_t PeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint64_t PeSignatureSize = 4;
constexpr std::uint64_t CoffSectionCountField = 2;
constexpr std::uint64_t CoffOptionalSizeField = 16;
constexpr std::uint64_t CoffHeaderSize = 20;

constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
// The optional header differs between 32 and 64 bits only in the width of a
// few address fields before the data directories.
constexpr std::uint64_t Pe32DirectoryCountField = 92;
constexpr std::uint64_t Pe32PlusDirectoryCountField = 108;
constexpr std::uint64_t DataDirectorySize = 8;
constexpr std::uint32_t ResourceDirectoryIndex = 2;

constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t SectionVirtualSizeField = 8;
constexpr std::uint64_t SectionAddressField = 12;
constexpr std::uint64_t SectionRawSizeField = 16;
constexpr std::uint64_t SectionRawOffsetField = 20;

constexpr std::uint64_t ResDirectoryHeaderSize = 16;
constexpr std::uint64_t ResDirectoryNamedCountField = 12;
constexpr std::uint64_t ResDirectoryIdCountField = 14;
constexpr std::uint64_t ResEntrySize = 8;
constexpr std::uint64_t ResDataEntrySize = 16;
// In a directory entry the high bit marks a name (first word) or a
// subdirectory (second word); the rest is an offset into the resource data.
constexpr std::uint32_t ResHighBit = 0x80000000u;

constexpr std::uint32_t StringTableType = 6;
constexpr int StringsPerBlock = 16;
// Text numbers are 16-bit, so block names run from 1 to 65536 / 16.
constexpr std::uint32_t MaxBlockId = 4096;
constexpr int MaxTextNumber = 65535;

// Little-endian reads that fail instead of reading past the end. Offsets are
// 64-bit so that adding two 32-bit values from the file cannot wrap.
class Bytes {
public:
    explicit Bytes(QByteArrayView data)
        : data_(data)
    {
    }

    std::uint64_t Size() const { return static_cast<std::uint64_t>(data_.size()); }
    bool Has(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= Size() && length <= Size() - offset;
    }
    std::optional<std::uint16_t> U16(std::uint64_t offset) const
    {
        if (!Has(offset, 2))
            return std::nullopt;
        return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
    }
    std::optional<std::uint32_t> U32(std::uint64_t offset) const
    {
        if (!Has(offset, 4))
            return std::nullopt;
        return static_cast<std::uint32_t>(Byte(offset)) | static_cast<std::uint32_t>(Byte(offset + 1)) << 8
            | static_cast<std::uint32_t>(Byte(offset + 2)) << 16
            | static_cast<std::uint32_t>(Byte(offset + 3)) << 24;
    }

private:
    std::uint32_t Byte(std::uint64_t offset) const
    {
        return static_cast<unsigned char>(data_[static_cast<qsizetype>(offset)]);
    }

    QByteArrayView data_;
};

struct Section {
    std::uint32_t address = 0;
    std::uint32_t extent = 0; // bytes of the section that come from the file
    std::uint32_t rawOffset = 0;
};

// File offset of the bytes [rva, rva + length), provided they lie within one
// section's file data and within the file.
std::optional<std::uint64_t> MapRva(
    const Bytes &file, const std::vector<Section> &sections, std::uint32_t rva, std::uint64_t length)
{
    for (const Section &s : sections) {
        if (rva < s.address)
            continue;
        const std::uint64_t within = rva - s.address;
        if (within >= s.extent || length > s.extent - within)
            continue;
        const std::uint64_t offset = s.rawOffset + within;
        if (file.Has(offset, length))
            return offset;
    }
    return std::nullopt;
}

// The file data of the section that holds rva, from rva to the section's end.
std::optional<QByteArrayView> SectionTail(
    QByteArrayView data, const std::vector<Section> &sections, std::uint32_t rva)
{
    const Bytes file(data);
    for (const Section &s : sections) {
        if (rva < s.address || rva - s.address >= s.extent)
            continue;
        const std::uint64_t within = rva - s.address;
        const std::uint64_t offset = s.rawOffset + within;
        if (!file.Has(offset, 1))
            continue;
        const std::uint64_t length = std::min<std::uint64_t>(s.extent - within, file.Size() - offset);
        return data.sliced(static_cast<qsizetype>(offset), static_cast<qsizetype>(length));
    }
    return std::nullopt;
}

struct Headers {
    std::vector<Section> sections;
    std::uint32_t resourceRva = 0;
};

std::optional<Headers> ReadHeaders(const Bytes &file)
{
    if (!file.Has(0, DosHeaderSize) || file.U16(0) != DosMagic)
        return std::nullopt;
    const std::uint64_t pe = *file.U32(DosPeOffsetField);
    if (file.U32(pe) != PeSignature || !file.Has(pe + PeSignatureSize, CoffHeaderSize))
        return std::nullopt;
    const std::uint64_t coff = pe + PeSignatureSize;
    const std::uint16_t sectionCount = *file.U16(coff + CoffSectionCountField);
    const std::uint16_t optionalSize = *file.U16(coff + CoffOptionalSizeField);
    const std::uint64_t optional = coff + CoffHeaderSize;
    if (!file.Has(optional, optionalSize))
        return std::nullopt;

    std::uint64_t countField = 0;
    switch (file.U16(optional).value_or(0)) {
    case Pe32Magic:
        countField = Pe32DirectoryCountField;
        break;
    case Pe32PlusMagic:
        countField = Pe32PlusDirectoryCountField;
        break;
    default:
        return std::nullopt;
    }
    // The directory must lie inside the optional header the module declares,
    // not merely inside the file.
    const std::uint64_t resourceEntry = countField + 4 + ResourceDirectoryIndex * DataDirectorySize;
    if (resourceEntry + DataDirectorySize > optionalSize)
        return std::nullopt;
    const auto directoryCount = file.U32(optional + countField);
    if (!directoryCount || *directoryCount <= ResourceDirectoryIndex)
        return std::nullopt;

    Headers headers;
    headers.resourceRva = *file.U32(optional + resourceEntry);
    if (headers.resourceRva == 0)
        return std::nullopt;

    const std::uint64_t table = optional + optionalSize;
    if (!file.Has(table, sectionCount * SectionHeaderSize))
        return std::nullopt;
    headers.sections.reserve(sectionCount);
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = table + i * SectionHeaderSize;
        Section s;
        s.address = *file.U32(at + SectionAddressField);
        s.rawOffset = *file.U32(at + SectionRawOffsetField);
        s.extent = *file.U32(at + SectionRawSizeField);
        // Object-file style sections leave the virtual size 0; otherwise bytes
        // past it are not part of the loaded section.
        const std::uint32_t virtualSize = *file.U32(at + SectionVirtualSizeField);
        if (virtualSize != 0)
            s.extent = std::min(s.extent, virtualSize);
        headers.sections.push_back(s);
    }
    return headers;
}

struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

// The entries of the resource directory at offset, or nothing when its
// header or entries run past the resource data.
std::optional<std::vector<DirectoryEntry>> ReadDirectory(const Bytes &resources, std::uint64_t offset)
{
    if (!resources.Has(offset, ResDirectoryHeaderSize))
        return std::nullopt;
    const std::uint64_t count
        = static_cast<std::uint64_t>(*resources.U16(offset + ResDirectoryNamedCountField))
        + *resources.U16(offset + ResDirectoryIdCountField);
    const std::uint64_t first = offset + ResDirectoryHeaderSize;
    if (!resources.Has(first, count * ResEntrySize))
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = first + i * ResEntrySize;
        entries.push_back({ *resources.U32(at), *resources.U32(at + 4) });
    }
    return entries;
}

bool IsSubdirectory(const DirectoryEntry &entry)
{
    return (entry.target & ResHighBit) != 0;
}
std::uint64_t TargetOffset(const DirectoryEntry &entry)
{
    return entry.target & ~ResHighBit;
}

// Offset just past the given number of counted strings that start at offset,
// or nothing when one of them runs past the end.
std::optional<std::uint64_t> SkipStrings(const Bytes &block, std::uint64_t offset, int count)
{
    for (int i = 0; i < count; ++i) {
        const auto length = block.U16(offset);
        if (!length || !block.Has(offset + 2, 2 * std::uint64_t { *length }))
            return std::nullopt;
        offset += 2 + 2 * std::uint64_t { *length };
    }
    return offset;
}

} // namespace

ResourceStrings ResourceStrings::FromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > MaxFileSize)
        return {};
    // A device reports no size; reading one byte more than allowed catches it.
    const QByteArray data = file.isSequential() ? file.read(MaxFileSize + 1) : file.readAll();
    if (data.size() > MaxFileSize)
        return {};
    return Read(data, data);
}

ResourceStrings ResourceStrings::FromBytes(QByteArrayView data)
{
    return Read(data, QByteArray());
}

ResourceStrings ResourceStrings::Read(QByteArrayView data, const QByteArray &owner)
{
    const Bytes file(data);
    const auto headers = ReadHeaders(file);
    if (!headers)
        return {};
    const auto resourceData = SectionTail(data, headers->sections, headers->resourceRva);
    if (!resourceData)
        return {};
    const Bytes resources(*resourceData);

    const auto root = ReadDirectory(resources, 0);
    if (!root)
        return {};
    const DirectoryEntry *stringType = nullptr;
    for (const DirectoryEntry &entry : *root) {
        if (entry.name == StringTableType) {
            stringType = &entry;
            break;
        }
    }
    if (!stringType || !IsSubdirectory(*stringType))
        return {};
    const auto blockEntries = ReadDirectory(resources, TargetOffset(*stringType));
    if (!blockEntries)
        return {};

    // Any fault on the way to a block makes the whole module suspect: a
    // catalogue with holes in it would show some windows half-labelled.
    ResourceStrings result;
    for (const DirectoryEntry &entry : *blockEntries) {
        if ((entry.name & ResHighBit) != 0 || entry.name == 0 || entry.name > MaxBlockId)
            continue; // string blocks are named by number; anything else is not ours to read
        if (!IsSubdirectory(entry))
            return {};
        const auto languages = ReadDirectory(resources, TargetOffset(entry));
        if (!languages || languages->empty() || IsSubdirectory(languages->front()))
            return {};
        const std::uint64_t dataEntry = TargetOffset(languages->front());
        if (!resources.Has(dataEntry, ResDataEntrySize))
            return {};
        const std::uint32_t rva = *resources.U32(dataEntry);
        const std::uint32_t size = *resources.U32(dataEntry + 4);
        const auto offset = MapRva(file, headers->sections, rva, size);
        if (!offset)
            return {};
        const Bytes block(data.sliced(static_cast<qsizetype>(*offset), static_cast<qsizetype>(size)));
        if (!SkipStrings(block, 0, StringsPerBlock))
            return {};
        const int id = static_cast<int>(entry.name);
        if (!result.blocks_.contains(id))
            result.blocks_.insert(id, { static_cast<qsizetype>(*offset), static_cast<qsizetype>(size) });
    }
    if (!result.blocks_.isEmpty())
        result.bytes_ = owner.isNull() ? data.toByteArray() : owner;
    return result;
}

std::optional<QString> ResourceStrings::Text(int number) const
{
    if (number < 0 || number > MaxTextNumber)
        return std::nullopt;
    const auto found = blocks_.constFind(number / StringsPerBlock + 1);
    if (found == blocks_.cend())
        return std::nullopt;
    const Bytes block(QByteArrayView(bytes_).sliced(found->offset, found->size));
    // The block was walked when the module was read, so these reads succeed.
    const auto start = SkipStrings(block, 0, number % StringsPerBlock);
    if (!start)
        return std::nullopt;
    const std::uint16_t length = block.U16(*start).value_or(0);
    if (length == 0 || !block.Has(*start + 2, 2 * std::uint64_t { length }))
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    for (std::uint16_t i = 0; i < length; ++i)
        text[i] = QChar(*block.U16(*start + 2 + 2 * std::uint64_t { i }));
    return text;
}
