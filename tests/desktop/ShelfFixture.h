/*
 * Builds one fixed catalogue for the desktop tests. AddFixtureDisc makes one disc at a time: it
 * sets the name and a fixed creation time, runs the caller's header edits, then refreshes the
 * check value so it covers them. It then writes the content prologue from that header and the
 * entries from the caller's writer, optionally cuts the bytes, and stores the content file before
 * adding the disc to the base. WriteShelfCatalogue calls it three times, so the discs get the
 * base's next numbers in that order.
 */
#pragma once

// A small catalogue for the mount and the search providers: a lent disc with folders, comments,
// a file over 4 GB and an archive recorded with its members; a disc whose names try to leave
// their folder; a disc whose content file is cut short.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/FieldStream.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrel::test {

// A fixed Unix time keeps every timestamp, and so every listing, the same on each run.
inline constexpr std::int64_t kFixtureTime = 1250000000; // 2009-08-11

inline void AddFixtureDisc(TCDCBase& base, const std::string& name,
                           const std::function<void(TCDCDisc&)>& header,
                           const std::function<void(ContentEntryWriter&)>& entries,
                           std::size_t cutTo = 0) {
    // NewDiscNumber is taken before AddDisc, so each call gets the next number.
    auto d = std::make_shared<TCDCDisc>(base.NewDiscNumber(), &base);
    d->Name = name;
    d->Created = DosDateTimeFromUnix(kFixtureTime);
    header(*d);
    // This must follow the header callback, or the check value would not include those edits.
    d->UpdateCheckValue();
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, d->Header());
    ContentEntryWriter e(bytes);
    entries(e);
    e.End();
    // A cutTo of 0 leaves the file whole; any other value keeps only that many bytes.
    if (cutTo)
        bytes.resize(cutTo);
    WriteContentFile(d->ContentFile(), bytes, false);
    base.AddDisc(d);
}

// Disc 1 "Holiday 2009" (lent to Ann until 2026-12-24), disc 2 "../evil/..", disc 3 "Broken"
// (its entries cut short).
inline void WriteShelfCatalogue(const std::string& catalogue) {
    auto base = TCDCBase::Create(catalogue);
    std::uint32_t t = DosDateTimeFromUnix(kFixtureTime);
    // t2 is 40 days later: 86400 × 40 = 3,456,000 seconds.
    std::uint32_t t2 = DosDateTimeFromUnix(kFixtureTime + 86400 * 40);
    AddFixtureDisc(
        *base, "Holiday 2009",
        [](TCDCDisc& d) {
            d.Holder = "Ann";
            d.ReturnDate = DaysFromCivil(2026, 12, 24);
            d.Description = "Summer at the sea\r\nwith the camera";
            d.VolumeLabel = "HOLIDAY";
        },
        [&](ContentEntryWriter& e) {
            e.BeginFolder("Music", t);
            e.BeginFolder("Live", t2);
            e.File("concert.flac", 52000000, t2, "encore included");
            e.File("setlist.txt", 812, t);
            e.EndFolder();
            e.EndFolder();
            e.File("sunset.jpg", 3145728, t2, "sunset at the pier");
            // 6,000,000,000 bytes is more than 2^32 (4,294,967,296), so it needs a 64-bit size.
            e.File("video.mkv", 6000000000LL, t);
            // photos.zip is written as a folder with an archive comment, with its members as
            // entries inside it.
            e.BeginFolder("photos.zip", t, ArchiveComment(1000000));
            e.BeginFolder("beach", t);
            e.File("img001.jpg", 700000, t2);
            e.EndFolder();
            e.File("readme.txt", 1200, t);
            e.EndFolder();
            e.BeginFolder("empty", t);
            e.EndFolder();
        });
    AddFixtureDisc(
        *base, "../evil/..", [](TCDCDisc&) {},
        [&](ContentEntryWriter& e) {
            // Names that are "..", ".", hold a slash or control bytes, have a byte above 0x7F,
            // repeat, or start with a dot, plus a folder named "../..".
            e.File("..", 11, t);
            e.File(".", 12, t);
            e.File("a/b", 13, t);
            e.File("ctl\x01\x1b[31m", 14, t);
            e.File("caf\xE9", 15, t);
            e.File("dup", 16, t);
            e.File("dup", 17, t);
            e.File(".disc-info.txt", 18, t);
            e.BeginFolder("../..", t);
            e.File("passwd", 19, t);
            e.EndFolder();
        });
    // Cutting the file to 200 bytes leaves the 50 entries of "gone" incomplete.
    AddFixtureDisc(
        *base, "Broken", [](TCDCDisc&) {},
        [&](ContentEntryWriter& e) {
            e.BeginFolder("gone", t);
            for (int i = 0; i < 50; ++i)
                e.File("file" + std::to_string(i), i, t);
            e.EndFolder();
        },
        200);
}

} // namespace tavrel::test
