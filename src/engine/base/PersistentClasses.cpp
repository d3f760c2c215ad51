/*
 * Saves objects as a sequence of typed values and rebuilds them from it, in either a compact
 * tagged binary form or a line-based text form. Saving creates a writer on a stream, puts out an
 * optional signature and calls WriteToFiler; loading mirrors this and checks the signature before
 * ReadFromFiler runs. Values carry a type but no name, so reads must follow the same order and
 * kinds as the writes. Peeking reads ahead and then puts the stream position back, so the stream
 * must be seekable. Assign and CreateClone take the same path through a memory stream and
 * therefore copy just what is persisted.
 */
#include "engine/base/PersistentClasses.h"

#include "engine/base/ApplicationFileIO.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace vx {

namespace {

// The 80-bit extended layout: 64-bit mantissa with explicit integer bit, then sign and 15-bit biased exponent.
void EncodeExtended(Extended value, uint8_t* out)
{
    uint64_t mantissa = 0;
    uint16_t exponent = 0;
    // The sign is taken from the sign bit and not from a comparison, so -0.0 keeps its sign. Both
    // zeros skip the branches below and leave mantissa and exponent at 0.
    const bool negative = std::signbit(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int e = 0;
        const Extended fraction = std::frexp(std::fabs(value), &e); // |value| = fraction * 2^e, fraction in [0.5, 1)
        // frexp gives a fraction below 1 while the format wants a leading 1, hence the e - 1. For
        // 1.0 the fraction is 0.5 and e is 1, so biased is 16383 (0x3FFF) and the mantissa is
        // 2^63; the bytes come out as seven 00, then 80 FF 3F.
        const int biased = e - 1 + 16383;
        if (biased >= 1) {
            exponent = static_cast<uint16_t>(biased);
            mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
        } else {
            // Values too small for a normal exponent keep exponent 0 and are scaled by a fixed
            // 2^16445, so the smallest step, 2^-16445, becomes mantissa 1.
            mantissa = static_cast<uint64_t>(std::ldexp(std::fabs(value), 16382 + 63));
        }
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
    const uint16_t signExp = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
    out[8] = static_cast<uint8_t>(signExp);
    out[9] = static_cast<uint8_t>(signExp >> 8);
}

// Inverse of EncodeExtended. The mantissa is treated as a 64-bit integer, so the exponent is
// lowered by a further 63: for 1.0, 2^63 is scaled by 16383 - 16383 - 63 and gives 1.
Extended DecodeExtended(const uint8_t* in)
{
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= static_cast<uint64_t>(in[i]) << (8 * i);
    const int exponent = ((in[9] & 0x7F) << 8) | in[8];
    const bool negative = (in[9] & 0x80) != 0;
    Extended v;
    // The shift drops the explicit integer bit, so only the fraction bits decide between infinity
    // (all zero) and NaN.
    if (exponent == 0x7FFF)
        v = (mantissa << 1) == 0 ? std::numeric_limits<Extended>::infinity()
                                 : std::numeric_limits<Extended>::quiet_NaN();
    else if (exponent == 0)
        v = std::ldexp(static_cast<Extended>(mantissa), -16382 - 63);
    else
        v = std::ldexp(static_cast<Extended>(mantissa), exponent - 16383 - 63);
    return negative ? -v : v;
}

// Restores a stream position when a peek ends, whatever happened.
class TPositionKeeper {
public:
    // The position is captured on construction, so the keeper must be created before the first
    // byte of the peek is read. The stream is borrowed and has to outlive it.
    explicit TPositionKeeper(TStream* stream) : stream_(stream), position_(stream->Position()) {}
    ~TPositionKeeper() { stream_->SetPosition(position_); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TStream* stream_;
    int64_t position_;
};

// Accepts both letter cases and returns -1 for a character that is not a hex digit, so callers
// must test the sign before combining nibbles.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// ---- TVirtualReader / TVirtualWriter ----

void TVirtualReader::ReadTypeError()
{
    throw EReadError(Format("%s, read type error", {ClassName()}));
}

// Serves as the upper limit for counts and lengths found in the data. A position past the end
// gives 0 instead of a negative number.
int64_t TVirtualReader::BytesLeft()
{
    const int64_t left = stream_->Size() - stream_->Position();
    return left > 0 ? left : 0;
}

// Replaces the list's contents with what WriteTStrings stored: a flag, a count, then each string
// followed by an integer if the flag is set. If a read fails midway, the lines added so far stay
// in the list.
void TVirtualReader::ReadTStrings(TStrings* aStrings)
{
    aStrings->BeginUpdate();
    // This local guard pairs BeginUpdate with EndUpdate on every exit, including an exception from
    // one of the reads below.
    struct TEndUpdate {
        TStrings* Strings;
        ~TEndUpdate() { Strings->EndUpdate(); }
    } endUpdate{aStrings};
    aStrings->Clear();
    const bool storeObjects = ReadBoolean();
    const int32_t n = ReadInteger();
    // Each entry takes at least one byte, so a count above the bytes left cannot be met and is
    // refused before the loop starts.
    if (n < 0 || n > BytesLeft())
        throw EReadError("Invalid string list count " + IntToStr(n));
    for (int32_t i = 0; i < n; ++i) {
        const std::string line = ReadString();
        if (storeObjects) {
            // The slot receives a plain integer dressed as a pointer, so it must not be
            // dereferenced as an object.
            const intptr_t slot = ReadInteger();
            aStrings->AddObject(line, reinterpret_cast<TObject*>(slot));
        } else {
            aStrings->Add(line);
        }
    }
}

void TVirtualWriter::WriteTStrings(const TStrings* aStrings, bool storeObjects)
{
    WriteBoolean(storeObjects);
    // A null list is stored as the flag and a zero count, so it reads back as an empty list.
    if (aStrings == nullptr) {
        WriteInteger(0);
        return;
    }
    WriteInteger(aStrings->Count());
    for (int i = 0; i < aStrings->Count(); ++i) {
        WriteString(aStrings->Strings(i));
        if (storeObjects) {
            // Only an integer tag kept in the slot survives an archive; a real object is stored as 0.
            const intptr_t slot = reinterpret_cast<intptr_t>(aStrings->Objects(i));
            WriteInteger(slot >= INT32_MIN && slot <= INT32_MAX ? static_cast<int32_t>(slot) : 0);
        }
    }
}

// ---- TBinaryReader ----

void TBinaryReader::Read(void* buf, int32_t count)
{
    // Raw bytes carry neither a tag nor a length in the binary form; the caller must already know
    // how many to ask for.
    if (count < 0)
        throw EReadError();
    stream_->ReadBuffer(buf, count);
}

uint8_t TBinaryReader::ReadTag()
{
    uint8_t tag = 0;
    stream_->ReadBuffer(&tag, 1);
    return tag;
}

// Returns the next tag without consuming it. The end of the stream reports vaNull, the same value
// that closes a list, so loops driven by EndOfList also stop when the data runs out.
TValueType TBinaryReader::NextValue()
{
    uint8_t tag = 0;
    TPositionKeeper keep(stream_);
    if (stream_->Read(&tag, 1) != 1)
        return vaNull;
    return static_cast<TValueType>(tag);
}

// Accepts all three widths, since the writer picks one by magnitude. Bytes are combined low first,
// independent of the machine's byte order.
int32_t TBinaryReader::ReadInteger()
{
    switch (ReadTag()) {
    case vaInt8: {
        int8_t v;
        stream_->ReadBuffer(&v, 1);
        return v;
    }
    case vaInt16: {
        uint8_t b[2];
        stream_->ReadBuffer(b, 2);
        // The cast to 16 bits restores the sign: bytes 18 FC combine to 0xFC18, which becomes
        // -1000.
        return static_cast<int16_t>(b[0] | (b[1] << 8));
    }
    case vaInt32: {
        uint8_t b[4];
        stream_->ReadBuffer(b, 4);
        return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    }
    default:
        ReadTypeError();
    }
}

bool TBinaryReader::ReadBoolean()
{
    switch (ReadTag()) {
    case vaFalse:
        return false;
    case vaTrue:
        return true;
    default:
        ReadTypeError();
    }
}

// Reads a four-byte count and checks it against the remaining data before the caller allocates
// anything. The product is formed in 64 bits because a count of 0x7FFFFFFF with two-byte units
// would overflow 32 bits and could slip past the check.
int32_t TBinaryReader::ReadLength(int unitSize)
{
    uint8_t b[4];
    stream_->ReadBuffer(b, 4);
    const int32_t n = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    if (n < 0 || static_cast<int64_t>(n) * unitSize > BytesLeft())
        throw EReadError("Invalid string length " + IntToStr(n));
    return n;
}

// Expects the tag to be consumed already and passed in. For vaWString the length counts 16-bit
// units; for the other tag it counts UTF-8 bytes.
std::u16string TBinaryReader::ReadWideText(uint8_t tag)
{
    if (tag == vaWString) {
        const int32_t n = ReadLength(2);
        std::u16string result(static_cast<size_t>(n), u'\0');
        for (int32_t i = 0; i < n; ++i) {
            uint8_t b[2];
            stream_->ReadBuffer(b, 2);
            result[static_cast<size_t>(i)] = static_cast<char16_t>(b[0] | (b[1] << 8));
        }
        return result;
    }
    const int32_t n = ReadLength(1);
    std::string bytes(static_cast<size_t>(n), '\0');
    stream_->ReadBuffer(bytes.data(), n);
    return UTF8ToWideString(bytes);
}

// Short and long strings come back byte for byte, while the two Unicode kinds are returned as
// UTF-8. Only the long forms need ReadLength, as a one-byte length cannot ask for more than 255
// bytes.
std::string TBinaryReader::ReadString()
{
    const uint8_t tag = ReadTag();
    switch (tag) {
    case vaString: {
        uint8_t n = 0;
        stream_->ReadBuffer(&n, 1);
        std::string s(n, '\0');
        stream_->ReadBuffer(s.data(), n);
        return s;
    }
    case vaLString: {
        const int32_t n = ReadLength(1);
        std::string s(static_cast<size_t>(n), '\0');
        stream_->ReadBuffer(s.data(), n);
        return s;
    }
    case vaWString:
    case vaUTF8String:
        return UTF8Encode(ReadWideText(tag));
    default:
        ReadTypeError();
    }
}

Extended TBinaryReader::ReadFloat()
{
    // Integer tags are not converted, so a value written with WriteInteger cannot be read back
    // here.
    if (ReadTag() != vaExtended)
        ReadTypeError();
    uint8_t b[10];
    stream_->ReadBuffer(b, 10);
    return DecodeExtended(b);
}

void TBinaryReader::ReadListBegin()
{
    if (ReadTag() != vaList)
        ReadTypeError();
}

void TBinaryReader::ReadListEnd()
{
    if (ReadTag() != vaNull)
        ReadTypeError();
}

bool TBinaryReader::EndOfList()
{
    return NextValue() == vaNull;
}

// ---- TBinaryWriter ----

void TBinaryWriter::Write(const void* buf, int32_t count)
{
    stream_->WriteBuffer(buf, count);
}

// Uses the narrowest form that holds the value, with size counting the tag as well. 300 is 0x012C,
// so it is written as vaInt16, 2C, 01 and takes three bytes instead of five.
void TBinaryWriter::WriteInteger(int32_t anInteger)
{
    uint8_t b[5];
    const uint32_t u = static_cast<uint32_t>(anInteger);
    int size;
    if (anInteger >= -128 && anInteger <= 127) {
        b[0] = vaInt8;
        size = 2;
    } else if (anInteger >= -32768 && anInteger <= 32767) {
        b[0] = vaInt16;
        size = 3;
    } else {
        b[0] = vaInt32;
        size = 5;
    }
    for (int i = 1; i < size; ++i)
        b[i] = static_cast<uint8_t>(u >> (8 * (i - 1)));
    stream_->WriteBuffer(b, size);
}

void TBinaryWriter::WriteBoolean(bool aBoolean)
{
    const uint8_t tag = aBoolean ? vaTrue : vaFalse;
    stream_->WriteBuffer(&tag, 1);
}

void TBinaryWriter::WriteString(const std::string& aString)
{
    WriteAnsiText(aString);
}

void TBinaryWriter::WriteAnsiText(const std::string& aString)
{
    uint8_t head[5];
    const uint32_t n = static_cast<uint32_t>(aString.size());
    // Lengths up to 255 fit the one-byte form; 256 and above switch to a four-byte length, low
    // byte first. ReadString handles both.
    if (n <= 255) {
        head[0] = vaString;
        head[1] = static_cast<uint8_t>(n);
        stream_->WriteBuffer(head, 2);
    } else {
        head[0] = vaLString;
        for (int i = 0; i < 4; ++i)
            head[1 + i] = static_cast<uint8_t>(n >> (8 * i));
        stream_->WriteBuffer(head, 5);
    }
    if (n > 0)
        stream_->WriteBuffer(aString.data(), n);
}

void TBinaryWriter::WriteWideText(const std::u16string& aString)
{
    uint8_t head[5];
    // The stored length is the number of 16-bit units, not bytes, which is why ReadWideText passes
    // a unit size of 2 to ReadLength.
    const uint32_t n = static_cast<uint32_t>(aString.size());
    head[0] = vaWString;
    for (int i = 0; i < 4; ++i)
        head[1 + i] = static_cast<uint8_t>(n >> (8 * i));
    stream_->WriteBuffer(head, 5);
    if (n == 0)
        return;
    // Units are split into low and high bytes by hand so that the stored order does not depend on
    // the machine.
    std::string units(static_cast<size_t>(n) * 2, '\0');
    for (size_t i = 0; i < aString.size(); ++i) {
        units[2 * i] = static_cast<char>(aString[i] & 0xFF);
        units[2 * i + 1] = static_cast<char>(aString[i] >> 8);
    }
    stream_->WriteBuffer(units.data(), static_cast<int64_t>(units.size()));
}

void TBinaryWriter::WriteFloat(Extended aFloat)
{
    uint8_t b[11];
    b[0] = vaExtended;
    EncodeExtended(aFloat, b + 1);
    stream_->WriteBuffer(b, 11);
}

void TBinaryWriter::WriteListBegin()
{
    const uint8_t tag = vaList;
    stream_->WriteBuffer(&tag, 1);
}

void TBinaryWriter::WriteListEnd()
{
    const uint8_t tag = vaNull;
    stream_->WriteBuffer(&tag, 1);
}

// ---- TTextReader ----

void TTextReader::ReadLine()
{
    std::string line;
    char c;
    while (stream_->Read(&c, 1) == 1) {
        if (c == '\n')
            break;
        // Drops the carriage return and other control characters. The unsigned cast keeps bytes
        // from 128 up, which would be negative where char is signed.
        if (static_cast<uint8_t>(c) >= 32)
            line += c;
    }
    line = Trim(line);
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        valueType_ = line;
        data_.clear();
    } else {
        valueType_ = line.substr(0, blank);
        data_ = Trim(line.substr(blank + 1));
    }
}

// An empty expected type accepts any line, which is how the peeking methods use it.
void TTextReader::ReadTypedLine(const std::string& expected)
{
    ReadLine();
    if (!expected.empty() && valueType_ != expected)
        throw EFilerException("Invalid type, expected \"" + expected + "\", found \"" + valueType_ + "\".");
}

void TTextReader::Read(void* buf, int32_t count)
{
    // One Write makes one Raw line and one Read consumes a whole line, so bytes written in one
    // call must also be read in one call. Digits beyond the requested count are ignored.
    ReadTypedLine("Raw");
    if (count < 0 || data_.size() < static_cast<size_t>(count) * 2)
        throw EReadError("Raw data too short");
    auto* out = static_cast<uint8_t*>(buf);
    for (int32_t i = 0; i < count; ++i) {
        const int hi = HexDigit(data_[2 * static_cast<size_t>(i)]);
        const int lo = HexDigit(data_[2 * static_cast<size_t>(i) + 1]);
        if (hi < 0 || lo < 0)
            throw EReadError("Invalid raw data");
        out[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
}

TValueType TTextReader::NextValue()
{
    {
        // Only the stream position is restored; valueType_ and data_ keep the peeked line until
        // the next read replaces them.
        TPositionKeeper keep(stream_);
        ReadTypedLine({});
    }
    if (valueType_ == "Int")
        return vaInt32;
    if (valueType_ == "Float")
        return vaExtended;
    if (valueType_ == "Str")
        return vaString;
    if (valueType_ == "Bool")
        return data_ == "True" ? vaTrue : vaFalse;
    if (valueType_ == "Raw")
        return vaBinary;
    if (valueType_ == "{")
        return vaList;
    // A closing brace, an unknown type and the end of the stream all end up here.
    return vaNull;
}

int32_t TTextReader::ReadInteger()
{
    ReadTypedLine("Int");
    return StrToInt(data_);
}

bool TTextReader::ReadBoolean()
{
    ReadTypedLine("Bool");
    return data_ == "True";
}

std::string TTextReader::ReadString()
{
    ReadTypedLine("Str");
    // The closing dot marks the true end of the text. Without it, trimming in ReadLine would eat
    // trailing blanks, and an empty string would have no data at all.
    Assert(!data_.empty() && data_.back() == '.', "Invalid stored string.");
    std::string result;
    size_t i = 0;
    const size_t last = data_.size() - 1;
    while (i < last) {
        if (data_[i] == '#') {
            // A code is '#' plus exactly three decimal digits, so four characters are skipped:
            // "a#010." yields 'a' and a line feed.
            result += static_cast<char>(StrToInt(data_.substr(i + 1, 3)));
            i += 4;
        } else {
            result += data_[i];
            ++i;
        }
    }
    return result;
}

Extended TTextReader::ReadFloat()
{
    // WriteFloat labels its lines "Int" as well, so the two must be changed together.
    ReadTypedLine("Int");
    return StrToFloat(data_);
}

void TTextReader::ReadListBegin()
{
    ReadTypedLine("{");
}

void TTextReader::ReadListEnd()
{
    ReadTypedLine("}");
}

// Only a closing brace counts as the end. Unlike the binary reader, an exhausted stream gives
// false here, and the next typed read then throws.
bool TTextReader::EndOfList()
{
    TPositionKeeper keep(stream_);
    ReadTypedLine({});
    return valueType_ == "}";
}

// ---- TTextWriter ----

void TTextWriter::WriteLine(const std::string& valueType, const std::string& data)
{
    // Indentation is for the human reader only, since ReadLine trims it away; a negative level
    // counts as zero. The blank after the type is written even without data and is trimmed the
    // same way.
    std::string line(static_cast<size_t>(indentation_ > 0 ? indentation_ : 0), ' ');
    line += valueType;
    line += ' ';
    line += data;
    line += "\r\n";
    stream_->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

void TTextWriter::Write(const void* buf, int32_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const uint8_t*>(buf);
    std::string hex;
    hex.reserve(static_cast<size_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    WriteLine("Raw", hex);
}

void TTextWriter::WriteInteger(int32_t anInteger)
{
    WriteLine("Int", IntToStr(anInteger));
}

void TTextWriter::WriteBoolean(bool aBoolean)
{
    WriteLine("Bool", aBoolean ? "True" : "False");
}

void TTextWriter::WriteString(const std::string& aString)
{
    // Besides the control characters, '#' and a leading blank are coded so that every string reads back unchanged.
    std::string data;
    for (size_t i = 0; i < aString.size(); ++i) {
        const auto c = static_cast<uint8_t>(aString[i]);
        // The unsigned value keeps bytes above 127 out of the control range. A leading blank must
        // be coded because ReadLine trims the front of the data; blanks further on are left as
        // they are.
        if (c < 32 || c == '#' || (i == 0 && c == ' '))
            data += Format("#%.3d", {static_cast<int>(c)});
        else
            data += static_cast<char>(c);
    }
    WriteLine("Str", data + ".");
}

void TTextWriter::WriteFloat(Extended aFloat)
{
    WriteLine("Int", FloatToStr(static_cast<double>(aFloat)));
}

void TTextWriter::WriteListBegin()
{
    // The brace is written before the indent grows, and WriteListEnd shrinks it before writing, so
    // both braces of a list line up.
    WriteLine("{", {});
    indentation_ += 3;
}

void TTextWriter::WriteListEnd()
{
    indentation_ -= 3;
    WriteLine("}", {});
}

// ---- TPersistentObject ----

TVirtualWriterClass TPersistentObject::FileVirtualWriter() const
{
    return VirtualWriterClassOf<TBinaryWriter>();
}

TVirtualReaderClass TPersistentObject::FileVirtualReader() const
{
    return VirtualReaderClassOf<TBinaryReader>();
}

void TPersistentObject::Assign(TPersistent* source)
{
    // The classes must match exactly; a derived or base class source goes to the inherited Assign,
    // because its stored layout may differ.
    if (source != nullptr && source->ClassType() == ClassType()) {
        TStringStream ss;
        static_cast<TPersistentObject*>(source)->SaveToStream(&ss);
        // Saving leaves the position at the end, so without this rewind the load would find
        // nothing to read.
        ss.SetPosition(0);
        LoadFromStream(&ss);
    } else {
        inherited::Assign(source);
    }
}

TPersistentObject* TPersistentObject::CreateClone() const
{
    // Holds the new object until Assign has finished, so an exception on the way frees it. After
    // release the caller owns the clone.
    std::unique_ptr<TObject> obj(ClassType()->Create());
    auto* clone = dynamic_cast<TPersistentObject*>(obj.get());
    Assert(clone != nullptr, "Clone of " + ClassName() + " is not a persistent object");
    clone->Assign(const_cast<TPersistentObject*>(this));
    obj.release();
    return clone;
}

// The base stores no data and only checks its argument, as does ReadFromFiler.
void TPersistentObject::WriteToFiler(TVirtualWriter* writer)
{
    Assert(writer != nullptr, "No writer");
}

void TPersistentObject::ReadFromFiler(TVirtualReader* reader)
{
    Assert(reader != nullptr, "No reader");
}

// A null class means the binary writer here, whatever FileVirtualWriter returns; only the file
// methods consult that.
void TPersistentObject::SaveToStream(TStream* stream, TVirtualWriterClass writerClass)
{
    if (writerClass == nullptr)
        writerClass = VirtualWriterClassOf<TBinaryWriter>();
    std::unique_ptr<TVirtualWriter> writer(writerClass->Create(stream));
    const std::string signature = FileSignature();
    if (!signature.empty())
        writer->Write(signature.data(), static_cast<int32_t>(signature.size()));
    WriteToFiler(writer.get());
}

void TPersistentObject::LoadFromStream(TStream* stream, TVirtualReaderClass readerClass)
{
    if (readerClass == nullptr)
        readerClass = VirtualReaderClassOf<TBinaryReader>();
    std::unique_ptr<TVirtualReader> reader(readerClass->Create(stream));
    const std::string signature = FileSignature();
    if (!signature.empty()) {
        // The length to read comes from this object's own signature. A mismatch throws before
        // ReadFromFiler has changed anything in the object.
        std::string read(signature.size(), '\0');
        reader->Read(read.data(), static_cast<int32_t>(read.size()));
        if (read != signature)
            throw EInvalidFileSignature("Invalid file signature");
    }
    ReadFromFiler(reader.get());
}

void TPersistentObject::SaveToFile(const std::string& fileName, TVirtualWriterClass writerClass)
{
    if (writerClass == nullptr)
        writerClass = FileVirtualWriter();
    SaveFileStream(fileName, [this, writerClass](TStream& stream) { SaveToStream(&stream, writerClass); });
}

void TPersistentObject::LoadFromFile(const std::string& fileName, TVirtualReaderClass readerClass)
{
    if (readerClass == nullptr)
        readerClass = FileVirtualReader();
    // Other openers are denied write access while the file is being read, and the stream is closed
    // even if loading throws.
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyWrite));
    LoadFromStream(stream.get(), readerClass);
}

std::string TPersistentObject::SaveToString(TVirtualWriterClass writerClass)
{
    TStringStream ss;
    SaveToStream(&ss, writerClass);
    return ss.DataString();
}

// The data must come from the same format as readerClass; null selects binary, matching the
// default of SaveToString.
void TPersistentObject::LoadFromString(const std::string& data, TVirtualReaderClass readerClass)
{
    TStringStream ss(data);
    LoadFromStream(&ss, readerClass);
}

void TPersistentObject::RaiseFilerException(int32_t archiveVersion) const
{
    // The vx:: prefix is needed because the member's own name hides the free function.
    vx::RaiseFilerException(ClassType(), archiveVersion);
}

// The interface id is a class reference, and a match hands out this object itself without taking a
// reference. A null id or an unrelated class clears the output and returns E_NOINTERFACE.
int32_t TPersistentObject::QueryInterface(TClass iid, void** obj)
{
    if (iid != nullptr && InheritsFrom(iid)) {
        *obj = this;
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

void RaiseFilerException(TClass aClass, int32_t archiveVersion)
{
    throw EFilerException(aClass->Name() + " : unknown archive version " + IntToStr(archiveVersion));
}

std::u16string UTF8ToWideString(const std::string& s)
{
    // Each entry is the sum of the marker bits that a sequence of that length leaves in v, so one
    // subtraction removes them all. For C3 A9: 0xC3 << 6 is 0x30C0, plus 0xA9 is 0x3169, minus
    // 0x3080 gives 0xE9.
    static const uint32_t offsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080};
    std::u16string result;
    if (s.empty())
        return result;
    result.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(s[i]);
        const int trailing = lead < 0xC0   ? 0
                             : lead < 0xE0 ? 1
                             : lead < 0xF0 ? 2
                             : lead < 0xF8 ? 3
                             : lead < 0xFC ? 4
                                           : 5;
        // A sequence cut off by the end of the input becomes one replacement character and ends
        // the conversion. This also keeps the reads below within the string.
        if (i + static_cast<size_t>(trailing) >= n) {
            result += u'\xFFFD';
            break;
        }
        uint32_t v = 0;
        for (int k = 0; k < trailing; ++k)
            v = (v + static_cast<uint8_t>(s[i + static_cast<size_t>(k)])) << 6;
        v += static_cast<uint8_t>(s[i + static_cast<size_t>(trailing)]);
        v -= offsets[trailing];
        i += static_cast<size_t>(trailing) + 1;
        if (v <= 0xFFFF) {
            result += static_cast<char16_t>(v);
        } else if (v > 0x7FFFFFFF) {
            result += u'\xFFFD';
        } else {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits give 0xD83D and lower ten bits 0xDE00.
            result += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
        }
    }
    return result;
}

// ---- Small persistent bases ----

int32_t TGLInterfacedPersistent::QueryInterface(TClass iid, void** obj)
{
    if (iid != nullptr && InheritsFrom(iid)) {
        *obj = this;
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

int32_t TGLInterfacedCollectionItem::QueryInterface(TClass iid, void** obj)
{
    if (iid != nullptr && InheritsFrom(iid)) {
        *obj = this;
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

} // namespace vx
