/*
 * Provides assignment between persistent objects, streams over memory and files, and a list of
 * strings that loads and saves as text. TStream builds Size, the exact-count reads and writes and
 * CopyFrom on the Read, Write and Seek of its descendants. Loading or saving by file name opens a
 * TFileStream and passes it to the stream version of the same operation. TFileStream reads ahead
 * for small reads, so the descriptor's offset can be ahead of the stream's position; DropBuffer
 * brings them together before a write, a resize or a real seek.
 */
#include "vcl/Classes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

void TPersistent::AssignError(TPersistent* Source) {
    throw EConvertError(Format(msg::AssignError, Source ? Source->ClassName() : "nil", ClassName()));
}

// A class handles the sources it knows in its own Assign and falls back to this one, which lets
// the source try through AssignTo. If that isn't overridden either, it calls AssignError on the
// destination, which throws.
void TPersistent::Assign(TPersistent* Source) {
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

// Measures by seeking to the end and back, so it needs a stream that can seek; the position is
// restored.
int64_t TStream::Size() {
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

// All or nothing for the caller: a short read throws, though the bytes that were there have been
// consumed. A Count of 0 never reaches Read, so the buffer may then be null.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(msg::ReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(msg::WriteError);
}

// A Count of 0 means the whole source from its beginning; any other count starts at the source's
// current position. Returns the number of bytes copied.
int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (Count < 0) Count = 0;  // nothing to copy, and no buffer sized from it
    int64_t result = Count;
    // The buffer holds at most 1 MiB, whatever the count: 2.5 MiB takes three passes, of 1, 1 and
    // 0.5 MiB.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 1 << 20)));
    while (Count > 0) {
        int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buf.size()));
        // A source that ends early throws here, with the earlier blocks already written.
        Source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        Count -= n;
    }
    return result;
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    // Seek may leave the position past the end; reading there yields 0 bytes.
    if (Count <= 0 || FPosition >= Size()) return 0;
    int64_t n = std::min(Count, Size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    int64_t end;
    if (Count <= 0 || __builtin_add_overflow(FPosition, Count, &end)) return 0;
    // Writing past the end grows the data, gap included: with 4 bytes held and the position at 10,
    // writing 3 bytes makes the size 13.
    if (end > Size()) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

// Positions before the start become 0, while positions past the end are kept and allocate nothing
// until a write.
int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : Size();
    // Offsets come from file contents too: one that overflows stops at the far end.
    if (__builtin_add_overflow(base, Offset, &FPosition)) FPosition = Offset < 0 ? 0 : INT64_MAX;
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

// Shrinking pulls the position back to the new end; growing leaves it where it was.
void TMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) NewSize = 0;
    FData.resize(static_cast<size_t>(NewSize));
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

// Takes the whole source, whatever its position, and replaces the present contents; the position
// ends at 0.
void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    int64_t n = Stream.Size();
    SetSize(n);
    Stream.ReadBuffer(FData.data(), n);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, fmOpenRead);
    LoadFromStream(f);
}

// Writes everything held, regardless of the position, which doesn't move.
void TMemoryStream::SaveToStream(TStream& Stream) { Stream.WriteBuffer(FData.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& FileName) {
    TFileStream f(FileName, fmCreate);
    SaveToStream(f);
}

// ---- TFileStream

namespace {

// The reason shown after the file name when the name is not a file.
constexpr const char* NotARegularFile = "Not a regular file";

}  // namespace

// Opening never blocks: a FIFO under the name would hang the open (or, opened,
// every read), so the file is opened non-blocking and kept only when it is a
// regular file; blocking reads and writes are restored for it. Writing by
// name to an existing character device (/dev/full, /dev/null) stays possible;
// reading and creating take a regular file only.
TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
    const bool create = Mode == fmCreate;
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // Only the two lowest bits choose the access; higher bits in Mode have no effect. That is
        // why fmCreate is compared as a whole value beforehand.
        switch (Mode & 3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
    }
    // A constructor that throws gets no destructor call, so the descriptor must be closed here.
    // The callers' strerror text is fetched before close can change errno. The NUL check comes
    // here before any open, so FHandle must start out negative.
    auto fail = [&](const char* reason) {
        if (FHandle >= 0) ::close(FHandle);
        FHandle = -1;
        if (create) throw EFCreateError(Format(msg::FCreateError, FileName.c_str(), reason));
        throw EFOpenError(Format(msg::FOpenError, FileName.c_str(), reason));
    };
    // The system would take the name only up to a NUL: some other, shorter path.
    if (FileName.find('\0') != std::string::npos) fail(std::strerror(EINVAL));
    FHandle = ::open(FileName.c_str(), flags, 0666);
    if (FHandle < 0) fail(std::strerror(errno));
    struct stat st;
    if (fstat(FHandle, &st) != 0) fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(std::strerror(EISDIR));
    // The character device exception needs write-only access; fmCreate opens for reading and
    // writing and so doesn't qualify.
    if (!S_ISREG(st.st_mode) && !(S_ISCHR(st.st_mode) && (flags & O_ACCMODE) == O_WRONLY)) fail(NotARegularFile);
    // Fetches the current flags first, so that only O_NONBLOCK is cleared and the others survive.
    const int kept = fcntl(FHandle, F_GETFL);
    if (kept < 0 || fcntl(FHandle, F_SETFL, kept & ~O_NONBLOCK) != 0) fail(std::strerror(errno));
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Reads on until Count bytes are in, since one system call may return fewer. Interrupted calls are
// repeated; the end of the file or an error stops the loop, and the count so far is returned. A
// single call asks for at most 1 GiB.
int64_t TFileStream::ReadFile(uint8_t* Buffer, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
        ssize_t n = ::read(FHandle, Buffer + done, static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Puts the file offset back where the stream stands and forgets the buffer.
void TFileStream::DropBuffer() {
    if (FBufferLen == 0) return;
    // The buffer's end in the file less the bytes not yet handed out: an end of 1000 with 990
    // bytes left puts the stream at 10.
    const int64_t at = FBufferEnd - (FBufferLen - FBufferPos);
    FBufferPos = FBufferLen = 0;
    ::lseek(FHandle, static_cast<off_t>(at), SEEK_SET);
}

// Serves what the buffer holds first, then either refills it or, for a remainder of BufferSize or
// more, reads directly. Fewer bytes than asked come back only at the end of the file or after an
// error.
int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        if (FBufferPos < FBufferLen) {
            const int64_t n = std::min(Count - done, FBufferLen - FBufferPos);
            std::memcpy(p + done, FBuffer.get() + FBufferPos, static_cast<size_t>(n));
            FBufferPos += n;
            done += n;
            continue;
        }
        DropBuffer();
        // Large reads go straight to the caller's memory.
        if (Count - done >= BufferSize) return done + ReadFile(p + done, Count - done);
        const off_t at = ::lseek(FHandle, 0, SEEK_CUR);
        // Without a known offset the buffer couldn't be matched to places in the file, so this
        // read bypasses it.
        if (at < 0) return done + ReadFile(p + done, Count - done);
        // Allocated at the first small read; a stream that only writes never needs it.
        if (!FBuffer) FBuffer.reset(new uint8_t[BufferSize]);
        const int64_t n = ReadFile(FBuffer.get(), BufferSize);
        if (n <= 0) break;
        FBufferPos = 0;
        FBufferLen = n;
        FBufferEnd = static_cast<int64_t>(at) + n;
    }
    return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    // Reading ahead has moved the descriptor beyond the stream's position, and the data would land
    // there. The buffered bytes could also be out of date after the write.
    DropBuffer();
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(Buffer);
    while (done < Count) {
        ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (FBufferLen > 0) {
        // A place inside what the buffer holds needs no system call: readers
        // ask for their position and step back a byte all the time.
        const int64_t start = FBufferEnd - FBufferLen;
        // With FBufferEnd 5000, FBufferLen 1000 and FBufferPos 200, the buffer starts at 4000 and
        // the stream stands at 4200; stepping back one byte gives target 4199 and FBufferPos 199.
        int64_t base = start + FBufferPos;
        if (Origin == TSeekOrigin::soBeginning)
            base = 0;
        else if (Origin == TSeekOrigin::soEnd)
            base = Size();
        int64_t target;
        // The buffer's very end is accepted as well: it counts as used up, and the next Read
        // refills it.
        if (base >= 0 && !__builtin_add_overflow(base, Offset, &target) && target >= start && target <= FBufferEnd) {
            FBufferPos = target - start;
            return target;
        }
        // Must come before the lseek below, because SEEK_CUR counts from the descriptor's offset.
        DropBuffer();
    }
    int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
    struct stat st;
    // With data buffered, fstat gives the size without moving the offset, so the buffer survives.
    // Otherwise the buffer is dropped before TStream::Size runs, whose calls to Seek then don't
    // come back here.
    if (FBufferLen == 0 || fstat(FHandle, &st) != 0) {
        DropBuffer();
        return TStream::Size();
    }
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
    DropBuffer();
    if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EWriteError(msg::WriteError);
    // Truncating doesn't move the file offset, so a position beyond the new end is pulled back to
    // it.
    if (Position() > NewSize) SetPosition(NewSize);
}

// ---- TStringList

void TStringList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, Index));
}

int TStringList::Add(const std::string& S) {
    FItems.push_back(S);
    return Count() - 1;
}

void TStringList::Insert(int Index, const std::string& S) {
    // Unlike CheckIndex this allows Index equal to Count, which appends.
    if (Index < 0 || Index > Count()) throw EListError(Format(msg::ListIndexError, Index));
    FItems.insert(FItems.begin() + Index, S);
}

void TStringList::Delete(int Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

// Linear search with SameText as the comparison; the first match wins, and -1 means none.
int TStringList::IndexOf(const std::string& S) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(FItems[static_cast<size_t>(i)], S)) return i;
    return -1;
}

const std::string& TStringList::operator[](int Index) const {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

// The reference points into the list, so adding, inserting or deleting items may invalidate it.
std::string& TStringList::operator[](int Index) {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

// Every item is followed by LineBreak, the last one too.
std::string TStringList::Text() const {
    size_t n = 0;
    for (const auto& s : FItems) n += s.size() + 2;
    std::string out;
    out.reserve(n);
    for (const auto& s : FItems) {
        out += s;
        out += LineBreak;
    }
    return out;
}

// Splits at CR, LF or CR LF, the pair counting as one break. "a", CR LF, LF, "b" gives three
// items: "a", an empty one and "b".
void TStringList::SetText(const std::string& S) {
    FItems.clear();
    size_t i = 0, start = 0;
    while (i < S.size()) {
        char c = S[i];
        if (c == '\r' || c == '\n') {
            FItems.push_back(S.substr(start, i - start));
            if (c == '\r' && i + 1 < S.size() && S[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Only text after the last break adds an item, so a closing break makes no empty line and an
    // empty string gives an empty list.
    if (start < S.size()) FItems.push_back(S.substr(start));
}

// Loads from the current position to the end, not from the start. The size is checked against
// MaxLoadBytes before memory is taken for it.
void TStringList::LoadFromStream(TStream& Stream) {
    int64_t n = Stream.Size() - Stream.Position();
    if (n < 0) n = 0;
    if (static_cast<uint64_t>(n) > MaxLoadBytes) throw EReadError(msg::ReadError);
    std::string s(static_cast<size_t>(n), '\0');
    Stream.ReadBuffer(s.data(), n);
    SetText(s);
}

void TStringList::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, fmOpenRead);
    LoadFromStream(f);
}

void TStringList::SaveToStream(TStream& Stream) const {
    std::string t = Text();
    Stream.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStringList::SaveToFile(const std::string& FileName) const {
    TFileStream f(FileName, fmCreate);
    SaveToStream(f);
}

void TStringList::Assign(TPersistent* Source) {
    // A null Source fails the cast as well and ends in the base class, which throws.
    if (auto* other = dynamic_cast<TStringList*>(Source)) {
        FItems = other->FItems;
        return;
    }
    TPersistent::Assign(Source);
}

}  // namespace vcl
