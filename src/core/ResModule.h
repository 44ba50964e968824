#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <optional>

// The string table (resource type 6) of a Windows resource-only module,
// 32-bit (PE32) or 64-bit (PE32+), read straight from the file's bytes with no
// Windows loader. The file is outside input: every offset, count and length in
// it is checked against the bytes, and a module that is damaged anywhere on
// the way to its string table gives an empty catalogue rather than a partial
// or wrong one.
class ResourceStrings {
public:
    // Files larger than this are not modules we could have written; refusing
    // them keeps a stray path from pulling gigabytes into memory.
    static constexpr qint64 MaxFileSize = qint64 { 64 } * 1024 * 1024;

    // Empty when the file is missing, unreadable, too large or not a module
    // with a readable string table.
    static ResourceStrings FromFile(const QString &path);
    static ResourceStrings FromBytes(QByteArrayView bytes);

    // The text with this number, taken from the first language present for its
    // block. A number the table lacks and a zero-length text both give nothing,
    // as the Windows loader does.
    std::optional<QString> Text(int number) const;

    bool IsEmpty() const { return blocks_.isEmpty(); }

private:
    // Reads the module in data; owner, when not null, holds the same bytes and
    // is kept instead of a copy.
    static ResourceStrings Read(QByteArrayView data, const QByteArray &owner);

    // Where one string block lies in bytes_; checked to hold its sixteen
    // counted strings when the module was read.
    struct Block {
        qsizetype offset = 0;
        qsizetype size = 0;
    };

    // The texts are decoded when asked for, so that a module whose blocks all
    // share one huge data area costs its file size and no more.
    QByteArray bytes_;
    QHash<int, Block> blocks_;
};
