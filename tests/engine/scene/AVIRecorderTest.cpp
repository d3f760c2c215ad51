// The AVI recorder: sizes rounded to the block and frozen while recording, the file's RIFF headers read back by
// hand for each compressor, full frames compared with the viewer's snapshot row by row, compressed frames decoded
// again, the questions and dialogs on the way, failures that leave an existing file as it was, and viewers that go
// away.
#include "engine/base/GLServices.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/FFmpegLibrary.h"
#include "engine/scene/GLAVIRecorder.h"
#include "engine/scene/GLStage.h"
#include "rtl/graphics/Graphics.h"
#include "support/AviFile.h"
#include "support/ErrorText.h"
#include "support/SonamesKept.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Every video frame of the file decoded into top-down rows of B, G, R.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::filesystem::path& path, int width, int height)
{
    std::vector<std::vector<uint8_t>> result;
    AVFormatContext* format = nullptr;
    // A file that cannot be opened yields an empty result, which the caller's check of the frame
    // count reports.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return result;
    avformat_find_stream_info(format, nullptr);
    // Only the first stream is looked at, and every packet read goes to its decoder. That suits
    // files holding a single video stream, as the recorder's tests expect.
    const AVCodecParameters* par = format->streams[0]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, par);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    // One packet may yield no frame or several, so the decoder is emptied until it reports
    // something other than success. The lambda is used after each packet and once more after the
    // flush.
    const auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            // The cached context is reused while size and format stay the same and is rebuilt when
            // they change, so one variable serves all frames.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                          height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
            // Rows are packed without padding. For 320 by 200 a row takes 960 bytes and a frame
            // 192000, the figures the tests use for their offsets.
            std::vector<uint8_t> rows(size_t(width) * height * 3);
            uint8_t* target[1] = {rows.data()};
            const int stride[1] = {width * 3};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
            result.push_back(std::move(rows));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(codec, packet);
        // The decoder holds its own reference to whatever it still needs, so the packet can be
        // released before the frames are fetched.
        av_packet_unref(packet);
        receive();
    }
    // A null packet tells the decoder that the input has ended. Frames it was still holding back
    // come out in the last receive; without this the count could fall short.
    avcodec_send_packet(codec, nullptr);
    receive();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return result;
}

// Red over the upper half of the view, green over the lower left quarter, the blue background elsewhere: wrong
// row order or a mirror shows at once.
class TQuadrants : public TObject {
    VX_CLASS(TQuadrants, TObject)
public:
    void Draw(TObject*, TRenderContextInfo&)
    {
        // Both matrices are replaced by the identity, so the corners are given directly in the
        // range -1 to 1 and the picture does not depend on the camera. Both are pushed first,
        // because the viewer's own matrices must be back when the callback returns.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        const auto quad = [](float x0, float y0, float x1, float y1) {
            glBegin(GL_QUADS);
            glVertex2f(x0, y0);
            glVertex2f(x1, y0);
            glVertex2f(x1, y1);
            glVertex2f(x0, y1);
            glEnd();
        };
        glColor3ub(255, 0, 0);
        quad(-1, 0, 1, 1);
        glColor3ub(0, 255, 0);
        quad(-1, -1, 0, 0);
        // A pop acts on the stack of the current matrix mode, so the modelview matrix is popped
        // first, then the projection after switching to it. The callback leaves the mode at
        // modelview.
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
};

// Answers the questions and dialogs as a test sets it to, counting them.
class TScriptedServices : public TGLPlatformServices {
public:
    // The answer is no unless a test sets answerYes. Each text is kept, so a test can check both
    // the wording and how often it was asked.
    bool AskYesNoQuestion(const std::string& text) override
    {
        questions.push_back(text);
        return answerYes;
    }
    bool ExecuteSaveDialog(std::string& fileName, const std::string& filter, const std::string& defaultExt) override
    {
        dialogFilter = filter;
        dialogExt = defaultExt;
        // The name is written in either case, but an empty savedName returns false and so stands
        // for a cancelled dialog.
        fileName = savedName;
        return !savedName.empty();
    }
    bool ChooseItem(const std::string&, const std::vector<std::string>& items, int& itemIndex) override
    {
        choices = items;
        // The index as it comes in is the entry the dialog would preselect. It is noted before the
        // answer overwrites it, and a negative choice cancels and leaves the caller's index alone.
        shownFirst = itemIndex;
        if (choice < 0)
            return false;
        itemIndex = choice;
        return true;
    }

    bool answerYes = false;
    std::vector<std::string> questions;
    std::string savedName;
    std::string dialogFilter;
    std::string dialogExt;
    std::vector<std::string> choices;
    int shownFirst = -1;
    int choice = -1;
};

// Marks the frame's top left pixel.
class TMarker : public TObject {
    VX_CLASS(TMarker, TObject)
public:
    void Mark(TObject* sender, TBitmap* frame)
    {
        ++calls;
        EXPECT_NE(sender, nullptr);
        // The three color values differ, so exchanged channels would show. The alpha of 255 does
        // not reach the 24-bit frames.
        frame->SetPixelBGRA(0, 0, TBGRA{1, 2, 3, 255});
    }
    int calls = 0;
};

// Sets up a scene that draws the quadrants, a 320 by 200 offscreen viewer and a recorder aimed at
// movie.avi in a temporary folder. Scene, viewer and recorder are raw pointers belonging to owner.
// A test that deletes one of them itself must not use the old pointer afterwards.
class AVIRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        auto* direct = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(scene->Objects());
        direct->OnRender = MakeMethod<&TQuadrants::Draw>(&quadrants);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(320);
        viewer->SetHeight(200);
        viewer->Buffer()->SetBackgroundColor(clBlue);
        // With lighting off the quads keep the plain colors set by glColor3ub, and with culling
        // off their winding does not matter. The pixel checks compare against exactly these
        // colors.
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
        recorder = new TAVIRecorder(owner.get());
        recorder->SetGLNonVisualViewer(viewer);
        recorder->SetFilename(File("movie.avi"));
    }
    // The scripted services are locals of the test bodies and are gone by now, so the global
    // pointer is cleared before the fixture's objects are destroyed and before the next test
    // starts.
    void TearDown() override { SetGLPlatformServices(nullptr); }

    std::string File(const std::string& name) const { return (folder.Path() / name).string(); }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to let tests compare
        // whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Three rendered frames into a new file, closed.
    void RecordThree()
    {
        // Removing the old file first means there is nothing to ask about overwriting. With an
        // empty file name this does nothing, which the save dialog test relies on.
        std::filesystem::remove(recorder->Filename());
        // A failed assertion leaves only this helper, not the test that called it. The test then
        // goes on to its own checks of the file.
        ASSERT_TRUE(recorder->BeginRecording(96));
        for (int i = 0; i < 3; ++i) {
            viewer->Render();
            recorder->RecordFrame();
        }
        recorder->EndRecording(false);
    }

    // The viewer's picture as a 24-bit DIB: bottom-up rows of B, G, R.
    std::vector<uint8_t> SnapshotDib()
    {
        const std::unique_ptr<TBitmap> snapshot(viewer->Buffer()->CreateSnapShotBitmap());
        std::vector<uint8_t> dib;
        // Rows are taken from the last to the first, which gives the order in which an
        // uncompressed frame is stored. No padding is added: the 960 bytes of a 320 pixel row are
        // already a multiple of four, as a DIB requires, but other widths could need it.
        for (int y = snapshot->Height() - 1; y >= 0; --y)
            for (int x = 0; x < snapshot->Width(); ++x) {
                const TBGRA p = snapshot->GetPixelBGRA(x, y);
                dib.insert(dib.end(), {p.B, p.G, p.R});
            }
        return dib;
    }

    // Members are destroyed in reverse order, so the folder goes last. The owner, and with it a
    // recorder still at work, is freed while the folder and the quadrants object still exist.
    TTempFolder folder{"avi_recorder"};
    TQuadrants quadrants;
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TAVIRecorder* recorder = nullptr;
};

// A DIB pixel (x, y counted from the top) of a 320 × 200 frame.
std::array<int, 3> DibPixel(const std::vector<uint8_t>& dib, int x, int y)
{
    // Row 0 of the picture is the last one stored, hence 199 - y. The pixel (160, 50) is found at
    // 149 * 960 + 480 = 143520. Only frames of exactly 320 by 200 may be passed.
    const uint8_t* p = &dib[size_t(199 - y) * 960 + size_t(x) * 3];
    return {p[0], p[1], p[2]};
}

// The triples are in the order blue, green, red, so red has its 255 at the end.
const std::array<int, 3> kDibRed{0, 0, 255};
const std::array<int, 3> kDibGreen{0, 255, 0};
const std::array<int, 3> kDibBlue{255, 0, 0};

// ---- Settings ----

TEST_F(AVIRecorder, SizesRoundDownToTheBlockAndFreezeWhileRecording)
{
    TAVIRecorder fresh(nullptr);
    EXPECT_EQ(fresh.FPS(), 25);
    EXPECT_EQ(fresh.Width(), 320);
    EXPECT_EQ(fresh.Height(), 200);
    EXPECT_EQ(fresh.Compressor(), acDefault);
    EXPECT_EQ(fresh.SizeRestriction(), srForceBlock8x8);
    EXPECT_EQ(fresh.ImageRetrievalMode(), irmBitBlt);

    // The default block is 8 by 8: 321 falls to 320, and a height of 7 falls to 0. The rounded
    // value is what is stored, so lifting the restriction below does not bring the 7 back.
    fresh.SetWidth(321);
    EXPECT_EQ(fresh.Width(), 320);
    fresh.SetHeight(7);
    EXPECT_EQ(fresh.Height(), 0);
    fresh.SetSizeRestriction(srNoRestriction);
    EXPECT_EQ(fresh.Height(), 0);
    // Zero and negative sizes are ignored when set directly, although a small positive size may
    // still round to 0 as the height just did.
    for (int ignored : {-5, 0}) {
        fresh.SetWidth(ignored);
        EXPECT_EQ(fresh.Width(), 320);
    }
    // Without a restriction 327 is kept as it is. The 4 by 4 block then turns it into 324, which
    // is 81 blocks, without a further call of SetWidth.
    fresh.SetWidth(327);
    EXPECT_EQ(fresh.Width(), 327);
    fresh.SetSizeRestriction(srForceBlock4x4);
    EXPECT_EQ(fresh.Width(), 324) << "a new block rounds at once";
    fresh.SetSizeRestriction(srForceBlock2x2);
    fresh.SetWidth(15);
    EXPECT_EQ(fresh.Width(), 14);

    recorder->SetCompressor(acShowDialog); // headless: full frames
    ASSERT_TRUE(recorder->BeginRecording());
    recorder->SetWidth(160);
    recorder->SetHeight(96);
    EXPECT_EQ(recorder->Width(), 320);
    EXPECT_EQ(recorder->Height(), 200);
    // 320 * 200 pixels of three bytes make 192000.
    EXPECT_EQ(recorder->ImageSize(), 192000);
    // Ending with true discards the recording, so no file appears under the target name. The other
    // tests pass false to keep theirs.
    recorder->EndRecording(true);
    EXPECT_FALSE(std::filesystem::exists(File("movie.avi")));
}

// ---- The file ----

TEST_F(AVIRecorder, EachCompressorWritesThreeKeyFramesOfAVideoStream)
{
    struct TCase {
        TAVICompressor compressor;
        int choice; // what the choice dialog answers; -1 cancels
        std::string handler;
        int bitCount;
    };
    // The show-dialog compressor appears three times: cancelled, it falls back to full frames with
    // a handler of four zero bytes, while the answers 0 and 1 select the same results as acDefault
    // and acDivX. The handler is built by count because a literal of zero characters would convert
    // to an empty string.
    const TCase cases[] = {
        {acDefault, -1, "MSVC", 16},   {acDivX, -1, "DIVX", 24},      {acShowDialog, -1, std::string(4, '\0'), 24},
        {acShowDialog, 0, "MSVC", 16}, {acShowDialog, 1, "DIVX", 24},
    };
    TScriptedServices services;
    SetGLPlatformServices(&services);
    recorder->SetFPS(12);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.handler + " " + std::to_string(c.choice));
        services.choice = c.choice;
        recorder->SetCompressor(c.compressor);
        recorder->SetImageRetrievalMode(irmSnapShot);
        RecordThree();
        const test::TAviFile avi(test::ReadFile(File("movie.avi")));
        EXPECT_EQ(avi.riffType, "AVI ");
        EXPECT_EQ(avi.streamType, "vids");
        EXPECT_EQ(avi.handler, c.handler);
        EXPECT_EQ(avi.rate, 12u);
        // Rate divided by scale gives the frames per second, here 12 / 1 as set by SetFPS.
        EXPECT_EQ(avi.scale, 1u);
        EXPECT_EQ(avi.length, 3u);
        EXPECT_EQ(avi.totalFrames, 3u);
        EXPECT_EQ(avi.biWidth, 320);
        EXPECT_EQ(avi.biHeight, 200) << "bottom-up rows";
        EXPECT_EQ(avi.biBitCount, c.bitCount);
        ASSERT_EQ(avi.frames.size(), 3u);
        ASSERT_EQ(avi.indexFlags.size(), 3u);
        for (uint32_t flags : avi.indexFlags)
            EXPECT_TRUE(flags & 0x10) << "every frame a key frame";

        // The frames decode to the picture, right way up, within what the codec loses.
        const std::vector<uint8_t> expected = SnapshotDib();
        // The snapshot is checked first, so a viewer that draws wrongly is not mistaken for a
        // codec error. The three points lie 50 pixels or more from the nearest color edge, where
        // lossy compression does not blur two colors together.
        EXPECT_EQ(DibPixel(expected, 160, 50), kDibRed);
        EXPECT_EQ(DibPixel(expected, 80, 150), kDibGreen);
        EXPECT_EQ(DibPixel(expected, 240, 150), kDibBlue);
        const std::vector<std::vector<uint8_t>> decoded = DecodeFrames(File("movie.avi"), 320, 200);
        ASSERT_EQ(decoded.size(), 3u);
        for (const auto& frame : decoded)
            for (auto [x, y] : {std::pair{160, 50}, std::pair{80, 150}, std::pair{240, 150}})
                for (int k = 0; k < 3; ++k) {
                    // The snapshot is stored bottom-up and the decoded frame top-down, so the same
                    // pixel has two offsets. For (80, 150) the first green byte group starts at 49
                    // * 960 + 240 = 47280 here and at 150 * 960 + 240 = 144240 in the decoded
                    // frame.
                    const uint8_t want = expected[size_t(199 - y) * 960 + size_t(x) * 3 + size_t(k)];
                    EXPECT_NEAR(frame[size_t(y) * 960 + size_t(x) * 3 + size_t(k)], want, 12) << x << "," << y;
                }
    }
    EXPECT_EQ(services.choices,
              (std::vector<std::string>{"Microsoft Video 1", "MPEG-4 (DivX)", "Full Frames (Uncompressed)"}));
    // The index counts from zero, so 2 is the third entry: full frames are preselected when the
    // dialog opens.
    EXPECT_EQ(services.shownFirst, 2);
}

TEST_F(AVIRecorder, FullFramesAreTheViewersPictureUprightInEveryRetrievalMode)
{
    // No platform services are set in this test, so the compressor dialog counts as cancelled and
    // the frames are stored uncompressed. They can therefore be compared byte by byte.
    recorder->SetCompressor(acShowDialog);
    for (TAVIImageRetrievalMode mode : {irmSnapShot, irmRenderToBitmap, irmBitBlt}) {
        SCOPED_TRACE(int(mode));
        recorder->SetImageRetrievalMode(mode);
        RecordThree();
        const test::TAviFile avi(test::ReadFile(File("movie.avi")));
        ASSERT_EQ(avi.frames.size(), 3u);
        const std::vector<uint8_t> expected = SnapshotDib();
        for (const auto& frame : avi.frames) {
            ASSERT_EQ(frame.size(), 192000u);
            EXPECT_EQ(DibPixel(frame, 160, 50), kDibRed);
            EXPECT_EQ(DibPixel(frame, 80, 150), kDibGreen);
            EXPECT_EQ(DibPixel(frame, 240, 150), kDibBlue);
            // Differing bytes are counted and checked once per frame; a check per byte could print
            // up to 192000 failures. A difference of up to 2 is tolerated for rounding between the
            // ways of fetching the picture.
            size_t differing = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                differing += std::abs(int(frame[i]) - int(expected[i])) > 2;
            EXPECT_EQ(differing, 0u);
        }
    }
}

TEST_F(AVIRecorder, WithoutAViewerTheLastFrameRepeatsAfterThePostProcessing)
{
    recorder->SetCompressor(acShowDialog);
    recorder->SetImageRetrievalMode(irmSnapShot);
    TMarker marker;
    recorder->OnPostProcessEvent = MakeMethod<&TMarker::Mark>(&marker);
    ASSERT_TRUE(recorder->BeginRecording());
    recorder->RecordFrame(); // blank: nothing rendered yet in the viewer's context
    viewer->Render();
    recorder->RecordFrame();
    // From here on the recorder has no source. The viewer is then rendered with a yellow
    // background, so a recorder still reading from it would produce a third frame unlike the
    // second.
    recorder->SetGLNonVisualViewer(nullptr);
    EXPECT_EQ(recorder->SourceBuffer(), nullptr);
    viewer->Buffer()->SetBackgroundColor(clYellow);
    viewer->Render();
    recorder->RecordFrame();
    recorder->EndRecording(false);
    // The event fires for the repeated frame as well. Marking the same pixel again changes
    // nothing, so the second and third frames can still be equal.
    EXPECT_EQ(marker.calls, 3);

    const test::TAviFile avi(test::ReadFile(File("movie.avi")));
    ASSERT_EQ(avi.frames.size(), 3u);
    EXPECT_EQ(avi.frames[2], avi.frames[1]);
    EXPECT_EQ(DibPixel(avi.frames[1], 240, 150), kDibBlue);
    EXPECT_EQ(DibPixel(avi.frames[1], 0, 0), (std::array<int, 3>{1, 2, 3}));
}

// ---- Questions, dialogs and failures ----

TEST_F(AVIRecorder, AnExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
    TScriptedServices services;
    SetGLPlatformServices(&services);
    {
        // The inner block closes the stream, so the text is on disk before the recorder meets the
        // file.
        std::ofstream(File("movie.avi")) << "keep me";
    }
    EXPECT_FALSE(recorder->BeginRecording());
    EXPECT_FALSE(recorder->Recording());
    EXPECT_EQ(services.questions, std::vector<std::string>{"Overwrite file " + File("movie.avi") + "?"});
    const std::vector<uint8_t> kept = test::ReadFile(File("movie.avi"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");

    services.answerYes = true;
    recorder->SetCompressor(acDivX);
    RecordThree();
    EXPECT_EQ(test::TAviFile(test::ReadFile(File("movie.avi"))).frames.size(), 3u);
}

TEST_F(AVIRecorder, WithoutAFileNameTheSaveDialogNamesTheFile)
{
    recorder->SetFilename("");
    EXPECT_FALSE(recorder->BeginRecording()) << "headless: the dialog is cancelled";

    TScriptedServices services;
    SetGLPlatformServices(&services);
    // The scripted dialog is cancelled too, as savedName is still empty, but it notes the filter
    // and extension it was offered.
    EXPECT_FALSE(recorder->BeginRecording());
    EXPECT_EQ(services.dialogFilter, "AVI Files (*.avi)|*.avi");
    EXPECT_EQ(services.dialogExt, "avi");
    services.savedName = File("chosen.avi");
    RecordThree();
    EXPECT_EQ(test::TAviFile(test::ReadFile(File("chosen.avi"))).frames.size(), 3u);
    EXPECT_EQ(recorder->Filename(), "") << "the chosen name is not kept";
}

TEST_F(AVIRecorder, CallsInTheWrongStateRaiseAndChangeNothing)
{
    EXPECT_EQ(ErrorOf([&] { recorder->RecordFrame(); }), "Cannot add frame to AVI. AVI file not created.");
    EXPECT_EQ(ErrorOf([&] { recorder->EndRecording(false); }), "Cannot close AVI file. AVI file not created.");
    RecordThree();
    // Ending a recording puts the recorder back into the state before the start, so a second end
    // raises the same error. The finished file must survive that call.
    EXPECT_EQ(ErrorOf([&] { recorder->EndRecording(false); }), "Cannot close AVI file. AVI file not created.");
    EXPECT_TRUE(std::filesystem::exists(File("movie.avi")));
}

TEST_F(AVIRecorder, ASecondStartWhileRecordingIsRefusedAndTheRecordingGoesOn)
{
    std::filesystem::remove(recorder->Filename());
    ASSERT_TRUE(recorder->BeginRecording(96));
    viewer->Render();
    recorder->RecordFrame();
    // The name is changed in the middle of the recording. The file list at the end shows that the
    // target was fixed at the start: only movie.avi exists, holding the frames from before and
    // after the refused call.
    recorder->SetFilename(File("other.avi"));
    EXPECT_EQ(ErrorOf([&] { recorder->BeginRecording(96); }), "Cannot create AVI file. AVI file already created.");
    EXPECT_TRUE(recorder->Recording());
    recorder->RecordFrame();
    recorder->EndRecording(false);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"movie.avi"});
    EXPECT_EQ(test::TAviFile(test::ReadFile(File("movie.avi"))).frames.size(), 2u);
}

TEST_F(AVIRecorder, AFailedStartLeavesTheExistingFileAsItWas)
{
    // Each case names a setting that makes the start fail and the message expected for it. The
    // setter runs on a new recorder, so no case inherits the settings of the one before.
    struct TCase {
        std::string name;
        std::function<void(TAVIRecorder&)> set;
        std::string message;
    };
    const TCase cases[] = {
        {"height 0", [](TAVIRecorder& r) { r.SetHeight(7); }, "Cannot create AVI stream."},
        {"fps 0", [](TAVIRecorder& r) { r.SetFPS(0); }, "Cannot create AVI stream."},
        {"width not a multiple of 4",
         [](TAVIRecorder& r) {
             // The restriction has to go first, otherwise the default block would round 322 down
             // to 320 and the start would not fail.
             r.SetSizeRestriction(srNoRestriction);
             r.SetWidth(322);
         },
         "Cannot make compressed stream. "},
        // Sizes as a stream may hold them: the frame fits neither a bitmap nor a 32-bit chunk.
        {"frame too large",
         [](TAVIRecorder& r) {
             // Both sizes are multiples of 8 and stay as given. The frame would take 3 * 2^40
             // bytes, far beyond what 32 bits can count.
             r.SetWidth(1 << 20);
             r.SetHeight(1 << 20);
         },
         "Cannot create AVI stream."},
        {"frame one pixel over the limit",
         [](TAVIRecorder& r) {
             // 16384 * 16384 pixels of three bytes make 805306368 bytes, which 32 bits can still
             // hold. The case thus reaches a tighter limit than the size field of a chunk.
             r.SetSizeRestriction(srNoRestriction);
             r.SetWidth(16384);
             r.SetHeight(16384);
         },
         "Cannot create AVI stream."},
    };
    TScriptedServices services;
    services.answerYes = true;
    SetGLPlatformServices(&services);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of the statement, so the recorder finds the
        // complete text.
        std::ofstream(File("failing.avi")) << "previous movie";
        TAVIRecorder failing(nullptr);
        failing.SetFilename(File("failing.avi"));
        c.set(failing);
        EXPECT_EQ(ErrorOf([&] { failing.BeginRecording(); }), c.message);
        EXPECT_FALSE(failing.Recording());
        const std::vector<uint8_t> kept = test::ReadFile(File("failing.avi"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous movie");
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"failing.avi"}) << "no temporary file is left";
    }

    recorder->SetFilename(File("no such folder/movie.avi"));
    EXPECT_EQ(ErrorOf([&] { recorder->BeginRecording(); }), "Cannot create AVI file. Disk full or file in use?");
    EXPECT_FALSE(recorder->Recording());
}

// On a machine without one of the video libraries, recording says so and the rest goes on: the viewer renders, an
// existing file stays as it was; with the libraries back, the next recording is made.
TEST_F(AVIRecorder, WithoutTheVideoLibrariesRecordingIsNotAvailableAndTheViewerStillRenders)
{
    // Holds the names under which the video libraries are looked up. Miss makes one of them a name
    // that does not exist, which the captured message then quotes, and Restore brings the real
    // names back.
    test::TSonamesKept kept(FFmpegLibrary());
    ASSERT_EQ(kept.Sonames().size(), 5u);
    kept.Miss(1);
    TScriptedServices services;
    services.answerYes = true;
    SetGLPlatformServices(&services);
    std::ofstream(File("movie.avi")) << "previous movie";

    // The capture spans both attempts: each must raise the error, while the explanation on stderr
    // may appear only once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ErrorOf([&] { recorder->BeginRecording(); }),
              "Cannot create AVI file. Video recording is not available.");
    EXPECT_EQ(ErrorOf([&] { recorder->BeginRecording(); }),
              "Cannot create AVI file. Video recording is not available.");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("Video recording is not available: libvx-missing-1.so.0", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
    EXPECT_FALSE(recorder->Recording());
    const std::vector<uint8_t> previous = test::ReadFile(File("movie.avi"));
    EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous movie");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"movie.avi"});
    viewer->Render();
    EXPECT_EQ(DibPixel(SnapshotDib(), 160, 50), kDibRed) << "the viewer renders without them";

    kept.Restore();
    RecordThree();
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"movie.avi"});
    // 14 is the length of the text "previous movie", so a larger file cannot be the old one.
    EXPECT_GT(std::filesystem::file_size(File("movie.avi")), 14u) << "a recording replaced the previous movie";
}

// ---- Lifetime ----

TEST_F(AVIRecorder, TheTargetIsReplacedOnlyWhenTheRecordingEnds)
{
    TScriptedServices services;
    services.answerYes = true;
    SetGLPlatformServices(&services);
    const auto previousKept = [&] {
        const std::vector<uint8_t> kept = test::ReadFile(File("movie.avi"));
        return std::string(kept.begin(), kept.end()) == "previous movie";
    };
    // The first pass frees the recorder in the middle of a recording and the second ends it
    // properly. The old file must outlast the former and be replaced by the latter, and in both
    // cases the working file beside it must be gone.
    for (bool freeWhileRecording : {true, false}) {
        SCOPED_TRACE(freeWhileRecording ? "freed while recording" : "ended");
        std::ofstream(File("movie.avi")) << "previous movie";
        ASSERT_TRUE(recorder->BeginRecording());
        viewer->Render();
        recorder->RecordFrame();
        EXPECT_TRUE(previousKept());
        EXPECT_EQ(FolderEntries().size(), 2u) << "the recording goes to a file beside the target";
        if (freeWhileRecording) {
            delete recorder;
            recorder = nullptr;
            EXPECT_TRUE(previousKept());
            // The next pass needs a recorder again, so a new one is set up with the viewer and
            // file name the fixture gave the first.
            recorder = new TAVIRecorder(owner.get());
            recorder->SetGLNonVisualViewer(viewer);
            recorder->SetFilename(File("movie.avi"));
        } else {
            recorder->EndRecording(false);
            EXPECT_EQ(test::TAviFile(test::ReadFile(File("movie.avi"))).frames.size(), 1u);
        }
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"movie.avi"});
    }
}

TEST_F(AVIRecorder, AViewerFreedWhileAttachedLeavesNoSource)
{
    recorder->SetImageRetrievalMode(irmBitBlt);
    ASSERT_TRUE(recorder->BeginRecording());
    viewer->Render();
    recorder->RecordFrame();
    // The viewer is deleted while the recorder still refers to it. The reference must be cleared
    // by that, or the next RecordFrame would read freed memory; instead it adds another frame,
    // which makes the two counted at the end.
    delete viewer;
    EXPECT_EQ(recorder->GLNonVisualViewer(), nullptr);
    EXPECT_EQ(recorder->SourceBuffer(), nullptr);
    recorder->RecordFrame();
    recorder->EndRecording(false);
    EXPECT_EQ(test::TAviFile(test::ReadFile(File("movie.avi"))).frames.size(), 2u);

    // Only a component that offers its buffer is a window viewer.
    TComponent plain(nullptr);
    EXPECT_THROW(recorder->SetGLStageViewer(&plain), EInvalidCast);
}

} // namespace
} // namespace vx
