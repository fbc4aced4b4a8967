// The scan of a disc: the volume's identity, the new-disc or rescan questions, the walk by the
// reader that fits the disc (FolderWalk.cpp, IsoImageReader.cpp, ArchiveMembers.cpp) and the
// catalogue's update.

#include "acquisition/Scanner.h"

#include "acquisition/AudioTracks.h"
#include "acquisition/DiscCompare.h"
#include "acquisition/DriveInfo.h"
#include "acquisition/FileHasher.h"
#include "acquisition/ProbeClient.h"
#include "catalogue/ContentFile.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Format.h"
#include "platform/AudioCd.h"
#include "platform/Files.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

std::string CutAtNul(const std::string& s) {
    return s.substr(0, s.find('\0'));
}

std::uint32_t TodayDos() {
    return PackDosDateTime(UnpackDosDateTime(DosDateTimeFromUnix(::time(nullptr)))) & 0xFFFF0000u;
}

} // namespace

bool ScanUi::AskRescanWithChanges(const std::string&, const std::string&, const std::string& text,
                                  const ContentChanges&) {
    return AskRescan(text);
}

int Scan(const std::shared_ptr<TCDCDisc>& disc, char letter, ScanDrives& drives, ScanUi& ui) {
    TCDCDisc& d = *disc;
    TCDCBase& base = *d.Base;
    if (d.ContentLoaded)
        throw Error("TCDCDisc : " + d.Name + " - Content already loaded! Can not scan!");

    std::string label, fileSystem;
    int rescanIndex = -1;
    std::shared_ptr<TCDCDisc> old; // the catalogued disc a rescan replaces
    std::optional<CdContents> cd;  // a disc with audio tracks: its table of contents
    if (letter != 0) {
        VolumeQuery q = drives.Query(letter);
        if (q.InfoKnown || q.SizeKnown) {
            try {
                if (ScanRoot root = drives.Root(letter); root.RootKind == ScanRoot::Kind::Image)
                    cd = ReadCdContents(root.Path);
            } catch (const Error&) {
            }
            if (cd && !cd->HasAudio())
                cd.reset();
        }
        d.Size = q.SizeKnown ? q.TotalBytes : 0;
        if (q.InfoKnown) {
            label = CutAtNul(q.Label);
            d.VolumeSerial = q.Serial;
            fileSystem = q.FileSystem;
        } else if (d.Size == 0) {
            std::string error = Format("System Error.  Code: %d.\r\n%s", q.ErrorCode, q.ErrorText);
            char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            ui.Log(error, 1, true);
            ui.ShowWarning("Error", std::string("Trying process disc in \"") + upper +
                                        "\" drive. Please, check that disc is inserted!\r" + error);
            return -1;
        }
        for (int i = 0; i < base.Count(); ++i) {
            if (base.Disc(i).VolumeSerial != d.VolumeSerial)
                continue;
            // A rescan keeps the disc's number (numbers are written on sleeves) and everything
            // the user entered; the volume's label is refreshed. Its content file and checksum
            // file are replaced in place.
            old = base.DiscPtr(i);
            rescanIndex = i;
            d.Number = old->Number;
            d.Name = old->Name;
            d.Author = old->Author;
            d.MediaTypeIndex = old->MediaTypeIndex;
            d.Category = old->Category;
            d.Description = old->Description;
            d.Created = old->Created;
            d.Holder = old->Holder;
            d.ReturnDate = old->ReturnDate;
            d.SubCategory = old->SubCategory;
            d.Logo = old->Logo;
            d.SearchMark = old->SearchMark;
            d.VolumeLabel = label;
            d.UpdateCheckValue();
            break;
        }
        if (rescanIndex < 0 && ui.DryRun()) {
            ui.Log("The disc is not in the catalogue: there is nothing to compare", 1, false);
            return -1;
        }
    } else {
        fileSystem = "CDFS (manual)";
        d.Size = 0;
        d.VolumeSerial = 0;
    }

    if (rescanIndex < 0) {
        NewDiscFields fields;
        fields.Name = label;
        if (cd) {
            // What the disc's CD-Text says, and the ID that finds the disc on MusicBrainz.
            if (!cd->Album.empty())
                fields.Name = cd->Album;
            fields.Author = cd->Performer;
            if (std::string id = MusicBrainzDiscId(*cd); !id.empty())
                fields.Description = "MusicBrainz disc ID: " + id;
        }
        fields.Manual = letter == 0;
        fields.Created = TodayDos();
        fields.InfoLine =
            Format("Disc capacity - %.0n bytes/%d Mbytes\rVolume S/N - %4X-%4X\r"
                   "File system - %s",
                   d.Size, d.Size >> 20, d.VolumeSerial >> 16, d.VolumeSerial & 0xFFFF, fileSystem);
        fields.Size = d.Size;
        fields.VolumeSerial = d.VolumeSerial;
        fields.FileSystem = fileSystem;
        fields.Category = 0;
        if (!ui.EditNewDisc(fields))
            return -1;
        d.Name = fields.Name;
        if (letter == 0)
            label = fields.Name;
        d.UpdateCheckValue();
        d.MediaTypeIndex = fields.MediaTypeIndex;
        d.Category = static_cast<std::uint32_t>(fields.Category);
        d.Description = fields.Description;
        d.Author = fields.Author;
        d.VolumeLabel = label;
        d.Created = fields.Created;
    } else if (old->Logo.empty() && !old->ContentLoaded) {
        // The logo is only read by a full load.
        try {
            old->EnsureContent();
            d.Logo = old->Logo;
        } catch (const std::exception&) {
        }
    }

    d.BytesScanned = 0;
    d.FileCount = 0;
    const std::string checksumFile = ChecksumFileName(d.Number, base.BaseFolder);
    // The content file becomes visible only with the catalogue that lists it: an error or a
    // kill before that leaves no file, and the catalogue has not been touched. The tree is built
    // while the file is written, so nothing is read back.
    AtomicFileWriter writer(d.ContentFile());
    std::string buffer;
    FieldWriter fw(buffer);
    WriteContentPrologue(fw, d.Header());
    PendingDiscFiles pending;
    pending.Content = &writer;
    pending.NumberOffset = buffer.size() - 8; // the disc number, then the created date
    ContentEntryWriter entries(buffer);
    DiscContentBuilder tree;
    entries.Mirror(&tree);

    WalkCounters counters;
    WalkOptions options;
    std::unique_ptr<FileHasher> hasher;
    std::optional<DiscChecksums> sums;
    std::unique_ptr<ProbeClient> probe;
    std::vector<std::pair<std::uint32_t, std::string>> thumbnails;
    if (letter != 0) {
        options.Archives = ui.ScanArchives();
        options.Exclude = ui.ScanExclude();
        if (ui.ScanChecksums()) {
            ChecksumAlgorithm algorithm = ui.ChecksumAlgorithmToUse();
            hasher = std::make_unique<FileHasher>(algorithm);
            sums.emplace(algorithm);
            options.Hasher = hasher.get();
            options.Checksums = &*sums;
        }
        if (ui.ScanDetails()) {
            probe = std::make_unique<ProbeClient>();
            probe->Log = [&](const std::string& line) { ui.Log(line, 1, false); };
            options.Details = true;
            options.Probe = probe.get();
            options.Thumbnails = &thumbnails;
        }
    }
    {
        std::string prefix =
            Format("Scaning disc in drive %s: ", std::string(letter ? 1 : 0, letter));
        ui.ProgressBegin(prefix);
        struct ProgressGuard {
            ScanUi& ui;
            ~ProgressGuard() { ui.ProgressEnd(); }
        } guard{ui};
        std::string lastFolder;
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastShown = Clock::now();
        auto show = [&](const WalkCounters& c, const std::string& folder) {
            int position = d.Size > 0 ? static_cast<int>(static_cast<double>(c.BytesScanned) /
                                                         static_cast<double>(d.Size) * 100.0)
                                      : 0;
            ui.ProgressUpdate(Format("%s (%d files processed)", prefix, c.FileCount), position,
                              folder, c.FileCount);
            lastShown = Clock::now();
            if (ui.CancelRequested())
                throw ScanCancelled();
        };
        auto everyFile = [&](const WalkCounters& c, const std::string& folder) {
            if (buffer.size() >= kFlushBytes) {
                writer.Write(buffer);
                buffer.clear();
            }
            if (c.FileCount % 256 != 0)
                return;
            lastFolder = folder;
            show(c, folder);
        };
        options.Log = [&](const std::string& line) { ui.Log(line, 1, false); };
        // Also between files, e.g. while a large archive is read or a large file hashed: the
        // window stays responsive and Cancel is answered.
        options.KeepGoing = [&] {
            if (Clock::now() - lastShown >= std::chrono::milliseconds(250))
                show(counters, lastFolder);
            return true;
        };
        try {
            if (letter != 0) {
                ScanRoot root = drives.Root(letter);
                if (root.RootKind == ScanRoot::Kind::Image && cd) {
                    // An audio CD: its data session (a mixed-mode disc in a drive) first, then
                    // its audio tracks. The data track of an image sheet is not read.
                    if (cd->HasData() && !IsCdImageName(root.Path))
                        ScanImage(root.Path, entries, counters, everyFile, options);
                    else if (cd->HasData())
                        ui.Log("The data track of the image \"" + root.Path + "\" is not read", 1,
                               false);
                    WriteAudioTracks(*cd, entries, counters, everyFile, options);
                } else if (root.RootKind == ScanRoot::Kind::Image)
                    ScanImage(root.Path, entries, counters, everyFile, options);
                else
                    ScanFolder(root.Path, entries, counters, everyFile, options);
            }
        } catch (const ScanCancelled&) {
            ui.Log("Scan cancelled: nothing was added", 1, false);
            return -1;
        }
    }
    d.FileCount = counters.FileCount;
    d.BytesScanned = counters.BytesScanned;
    d.UnreadableFolders = counters.UnreadableFolders;
    d.UnreadableFiles = counters.UnreadableFiles;
    d.Excluded = counters.Excluded;
    if (counters.UnreadableFolders > 0)
        ui.Log(
            Format("%d folders could not be read and are stored empty", counters.UnreadableFolders),
            1, true);
    if (counters.UnreadableFiles > 0)
        ui.Log(Format("%d files could not be read: they are marked unreadable in the checksums",
                      counters.UnreadableFiles),
               1, true);
    entries.End();
    if (!d.Logo.empty()) {
        fw.WriteInt32(static_cast<std::int32_t>(d.Logo.size()));
        buffer += d.Logo;
    }
    writer.Write(buffer);
    buffer = std::string();

    ContentFileData data;
    data.Header = d.Header();
    data.Content = tree.Finish();
    data.Logo = d.Logo;

    if (old) {
        // What changed, against the catalogued tree and its checksums.
        std::shared_ptr<const DiscContent> before = std::make_shared<DiscContent>();
        std::optional<DiscChecksums> beforeSums;
        try {
            old->EnsureContent();
            before = old->Content;
            beforeSums = LoadDiscChecksums(*old);
        } catch (const std::exception& e) {
            ui.Log("The catalogued content of the disc cannot be read: " + std::string(e.what()), 1,
                   false);
        }
        ContentChanges changes = CompareContent(*before, beforeSums ? &*beforeSums : nullptr,
                                                *data.Content, sums ? &*sums : nullptr);
        if (ui.DryRun()) {
            ui.ShowChanges(changes);
            return -1;
        }
        // The disc as the catalogue knows it: its name there, with the volume's label beside
        // it when that differs (a label such as "disc1" alone does not say which disc it is).
        const std::string shownName =
            label.empty() || label == old->Name ? old->Name : old->Name + " (" + label + ")";
        std::string question = "Disc with the following data:\r Name: " + shownName +
                               "\r Serial number: " + SerialText(d.VolumeSerial) +
                               "\r is already added to your database.\rChanges since the last "
                               "scan: " +
                               changes.Summary() + "\rRescan disc content?";
        if (!ui.AskRescanWithChanges(shownName, SerialText(d.VolumeSerial), question, changes))
            return -1;
    }

    // The checksum file goes in place together with the content file.
    std::optional<AtomicFileWriter> checksums;
    if (sums) {
        sums->Number = d.Number;
        sums->Stamp = EntriesStamp(*data.Content);
        checksums.emplace(checksumFile);
        checksums->Write(SerializeChecksums(*sums));
    }
    // So does the thumbnail file of a scan with file details that met pictures.
    std::optional<DiscThumbnails> thumbs;
    std::optional<AtomicFileWriter> thumbFile;
    if (!thumbnails.empty()) {
        thumbs = CollectThumbnails(std::move(thumbnails));
        thumbs->Number = d.Number;
        thumbs->Stamp = sums ? sums->Stamp : EntriesStamp(*data.Content);
        thumbFile.emplace(ThumbnailFileName(d.Number, base.BaseFolder));
        thumbFile->Write(SerializeThumbnails(*thumbs));
    }
    d.Install(std::move(data), false);
    if (checksums)
        pending.Beside.push_back(&*checksums);
    if (thumbFile)
        pending.Beside.push_back(&*thumbFile);
    if (checksums || thumbFile) {
        // Another number at publishing: the files beside name the disc they belong to.
        pending.Renumbered = [&](std::int32_t number) {
            if (checksums) {
                sums->Number = number;
                checksums.emplace(ChecksumFileName(number, base.BaseFolder));
                checksums->Write(SerializeChecksums(*sums));
            }
            if (thumbFile) {
                thumbs->Number = number;
                thumbFile.emplace(ThumbnailFileName(number, base.BaseFolder));
                thumbFile->Write(SerializeThumbnails(*thumbs));
            }
        };
    }
    // Under the catalogue's lock, with what other programs changed meanwhile; the disc may get
    // another number there.
    const int index = rescanIndex >= 0 ? base.ReplaceDisc(rescanIndex, disc, &pending)
                                       : base.AddDisc(disc, &pending);
    // A checksum or thumbnail file of an earlier scan of this number no longer applies.
    if (!sums)
        ::unlink(ChecksumFileName(d.Number, base.BaseFolder).c_str());
    if (!thumbs)
        ::unlink(ThumbnailFileName(d.Number, base.BaseFolder).c_str());
    return index;
}

} // namespace tavrel
