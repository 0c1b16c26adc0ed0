// Streams, string lists and the persistent-object base: byte-level classes
// that stand in for the class library's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace vcl {

// Base of everything that can be assigned to something else.
// Assign asks the source to assign itself when the target doesn't know it.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual void Assign(TPersistent* Source);
    virtual const char* ClassName() const { return "TPersistent"; }

protected:
    virtual void AssignTo(TPersistent* Dest);
    friend class TPersistentAccess;
    [[noreturn]] void AssignError(TPersistent* Source);
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Read and Write move fewer bytes than asked at the end of data or on error.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();

    // The raising forms: a short transfer is an error.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source at its position; Count 0 copies all of Source from its start.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }

    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    const std::vector<uint8_t>& Bytes() const { return FData; }
    void Clear();
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    void SaveToStream(TStream& Stream);
    void SaveToFile(const std::string& FileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, uint16_t Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override;
    const std::string& FileName() const { return FFileName; }

private:
    // Reads go through a buffer: readers of small blocks ask for a byte at a
    // time. FBufferLen bytes were read ending at file offset FBufferEnd, and
    // the stream stands FBufferLen - FBufferPos bytes before it. Writes are
    // not buffered: a short write must raise at the write that made it.
    static constexpr int64_t BufferSize = 64 * 1024;
    void DropBuffer();
    int64_t ReadFile(uint8_t* Buffer, int64_t Count);
    int FHandle = -1;
    std::string FFileName;
    std::unique_ptr<uint8_t[]> FBuffer;
    int64_t FBufferPos = 0, FBufferLen = 0, FBufferEnd = 0;
};

// A list of strings. Text joins lines with CR LF, the line break of every
// file the programs write; loading accepts LF, CR LF and CR.
class TStringList : public TPersistent {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    int Add(const std::string& S);
    void Insert(int Index, const std::string& S);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int IndexOf(const std::string& S) const;  // case-insensitive, as the class library's
    const std::string& operator[](int Index) const;
    std::string& operator[](int Index);
    const std::string& Strings(int Index) const { return (*this)[Index]; }
    void SetStrings(int Index, const std::string& S) { (*this)[Index] = S; }
    std::string Text() const;
    void SetText(const std::string& S);
    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(TStream& Stream);
    void SaveToFile(const std::string& FileName) const;
    void SaveToStream(TStream& Stream) const;
    const std::vector<std::string>& Items() const { return FItems; }
    void Assign(TPersistent* Source) override;
    const char* ClassName() const override { return "TStringList"; }

    static constexpr const char* LineBreak = "\r\n";
    // A loaded file larger than this is an error, not an allocation.
    static constexpr size_t MaxLoadBytes = 64u << 20;

private:
    void CheckIndex(int Index) const;
    std::vector<std::string> FItems;
};

}  // namespace vcl
