// The language's file layer: buffered text files read and written line by line, untyped files of fixed-size
// records, the input/output result they leave behind and EInOutError, which carries it.
//
// Every operation leaves its outcome in the calling thread's input/output result (System.h: IOResult,
// SetInOutRes): 0 on success, else an error code. InOutCheck turns a nonzero result into EInOutError.
// File names are taken as scripts and stored files write them: "\" separates folders, and a name that does not
// exist as written is matched per segment without regard to ASCII case (ResolveStoredFileName); a new file goes
// into the folder found that way. Text files read CR LF, LF or CR as a line end and write CR LF.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vx {

// The input/output error of a failed file operation.
class EInOutError : public Exception {
public:
    explicit EInOutError(int32_t errorCode);
    const char* ClassName() const noexcept override { return "EInOutError"; }

    int32_t ErrorCode;
};

// The text of an input/output error code: "File not found" (2), "Invalid filename" (3), "Too many open files" (4),
// "File access denied" (5), "Read beyond end of file" (100), "Disk full" (101), "File not open" (103), "File not
// open for input" (104), "File not open for output" (105), else "I/O error %d".
std::string InOutErrorMessage(int32_t errorCode);
// The error code of a system error number: ENOENT 2, ENOTDIR 3, EMFILE 4, EACCES and EPERM 5, ENOSPC 101, others as
// they are.
int32_t InOutErrorCodeOf(int systemError);
// Takes the input/output result (clearing it) and raises EInOutError when it is not 0.
void InOutCheck();

// The modes of a file record.
inline constexpr int32_t fmClosed = 0xD7B0;
inline constexpr int32_t fmInput = 0xD7B1;
inline constexpr int32_t fmOutput = 0xD7B2;
inline constexpr int32_t fmInOut = 0xD7B3;

// The name a file of the layer opens for a name as written: the existing file it names, else the name in the
// folder it names.
std::string ResolveFileNameForOpen(const std::string& fileName);

// A buffered text file. Operations on a file in the wrong mode fail with 103 (closed), 104 (not open for input)
// or 105 (not open for output); reading past the end gives empty text.
class TTextRec {
public:
    TTextRec() = default;
    // Closes an open file, flushing what is buffered; errors are dropped.
    ~TTextRec();
    TTextRec(const TTextRec&) = delete;
    TTextRec& operator=(const TTextRec&) = delete;

    // Names the file; an open file is closed first.
    void Assign(const std::string& fileName);
    // Opens for reading from the start; an open file is closed first.
    void Reset();
    // Creates or empties the file and opens it for writing.
    void Rewrite();
    // Opens an existing file for writing at its end.
    void Append();
    void Flush();
    void Close();

    // At the end of the file.
    bool Eof();
    // Before a line end or at the end of the file.
    bool Eoln();
    // Skip blanks, tabs and line ends, then Eof.
    bool SeekEof();
    // Skip blanks and tabs, then Eoln.
    bool SeekEoln();
    // The characters up to the next line end, which is left unread.
    std::string Read();
    // Moves past the next line end (or to the end of the file).
    void ReadLn();
    void Write(const std::string& text);
    // The text and a CR LF.
    void WriteLn(const std::string& text = {});

    const std::string& Name() const { return name_; }
    int32_t Mode() const { return mode_; }

private:
    bool CheckInput();
    bool CheckOutput();
    // The next character without taking it; EOF at the end.
    int Peek();
    // Takes one line end (CR LF, LF or CR) when it is next.
    void SkipLineEnd();
    void Open(const char* how, int32_t mode, bool mustExist);
    // Closes the handle, reporting a failed flush; the mode becomes fmClosed either way.
    void CloseHandle();

    std::string name_;
    int32_t mode_ = fmClosed;
    std::FILE* handle_ = nullptr;
};

// An untyped file of fixed-size records, opened for reading and writing.
class TFileRec {
public:
    TFileRec() = default;
    ~TFileRec();
    TFileRec(const TFileRec&) = delete;
    TFileRec& operator=(const TFileRec&) = delete;

    void Assign(const std::string& fileName);
    // Opens an existing file; an open file is closed first.
    void Reset(int32_t recordSize = 128);
    // Creates or empties the file and opens it.
    void Rewrite(int32_t recordSize = 128);
    void Close();

    const std::string& Name() const { return name_; }
    int32_t Mode() const { return mode_; }
    int32_t RecSize() const { return recSize_; }

private:
    void Open(int flags, int32_t recordSize);

    std::string name_;
    int32_t mode_ = fmClosed;
    int32_t recSize_ = 0;
    int handle_ = -1;
};

} // namespace vx
