/*
 * Plays a media file through GStreamer from a given time and gathers the MD5s of its pictures and
 * the text of errors and warnings. The libraries are opened at run time into one table of function
 * pointers, kept for the life of the process, and a pipeline object holds a reference to that
 * table. Control runs in a fixed order: build the pipeline, pause it, seek, play, then poll the
 * bus and the picture sink in turn until an end or error message comes. Failures along the way are
 * thrown as std::runtime_error; missing libraries give an empty result instead.
 */
#include "tests/support/gst_seek_probe.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvex_test {
namespace {

// The parts of GStreamer's and GLib's structures read here, as their ABI
// lays them out (stable through GStreamer 1.x).
struct GErrorAbi {
    std::uint32_t nDomain;
    int nCode;
    char* szMessage;
};
// Only nType of MessageAbi is read, but it lies behind this whole header, so each field here must
// keep its size and place or the type is read from the wrong offset.
struct MiniObjectAbi {
    std::size_t nType;
    int nRefCount;
    int nLockState;
    unsigned nFlags;
    void* pCopy;
    void* pDispose;
    void* pFree;
    unsigned nPrivUint;
    void* pPrivPointer;
};
struct MessageAbi {
    MiniObjectAbi object;
    int nType;
};
// GStreamer fills in the caller's structure when mapping, so it must have the full size, reserved
// words included, or the call would write past it.
struct MapInfoAbi {
    void* pMemory;
    int nFlags;
    std::uint8_t* pData;
    std::size_t nSize;
    std::size_t nMaxSize;
    void* userData[4];
    void* reserved[4];
};

constexpr int kStateNull = 1;
constexpr int kStatePaused = 3;
constexpr int kStatePlaying = 4;
constexpr int kStateChangeFailure = 0;
constexpr int kFormatTime = 3;
// Flush drops what was already queued from before the seek; accurate asks for the exact time
// rather than a nearby keyframe.
constexpr int kSeekFlushAccurate = 1 | 2;
constexpr int kMessageEos = 1;
constexpr int kMessageError = 2;
constexpr int kMessageWarning = 4;
constexpr int kMapRead = 1;
constexpr std::uint64_t kSecond = 1000000000;

// The compiler cannot check these signatures against the libraries: a wrong one still binds by
// name and fails only when called.
struct GstLibrary {
    void (*init)(int*, char***) = nullptr;
    void* (*parseLaunch)(const char*, GErrorAbi**) = nullptr;
    int (*setState)(void*, int) = nullptr;
    int (*getState)(void*, int*, int*, std::uint64_t) = nullptr;
    int (*seekSimple)(void*, int, int, std::int64_t) = nullptr;
    void* (*getBus)(void*) = nullptr;
    void* (*popFiltered)(void*, std::uint64_t, int) = nullptr;
    void* (*getByName)(void*, const char*) = nullptr;
    void (*parseError)(void*, GErrorAbi**, char**) = nullptr;
    void (*parseWarning)(void*, GErrorAbi**, char**) = nullptr;
    void* (*tryPullSample)(void*, std::uint64_t) = nullptr;
    void* (*sampleBuffer)(void*) = nullptr;
    int (*map)(void*, MapInfoAbi*, int) = nullptr;
    void (*unmap)(void*, MapInfoAbi*) = nullptr;
    void (*miniObjectUnref)(void*) = nullptr;
    void (*objectUnref)(void*) = nullptr;
    void (*errorFree)(GErrorAbi*) = nullptr;
    void (*free)(void*) = nullptr;
};

template <typename Function>
bool Bind(void* pLibrary, const char* szName, Function& function)
{
    // Function is deduced from the table's member, so the cast gives the symbol exactly the type
    // the member declares.
    function = reinterpret_cast<Function>(dlsym(pLibrary, szName));
    return function != nullptr;
}

// Loaded once and kept: GStreamer is not made to be unloaded.
const GstLibrary* LoadGstreamer()
{
    // The lambda runs on the first call only, and a failure is remembered as well: later calls get
    // the same null without trying again.
    static const std::optional<GstLibrary> library = []() -> std::optional<GstLibrary> {
        void* pCore = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* pApp = dlopen("libgstapp-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (pCore == nullptr || pApp == nullptr)
            return std::nullopt;
        GstLibrary gst;
        // The chain stops at the first missing symbol, and gst_init runs only once all are bound,
        // so no caller sees a half-filled table.
        const bool bBound = Bind(pCore, "gst_init", gst.init) && Bind(pCore, "gst_parse_launch", gst.parseLaunch)
            && Bind(pCore, "gst_element_set_state", gst.setState) && Bind(pCore, "gst_element_get_state", gst.getState)
            && Bind(pCore, "gst_element_seek_simple", gst.seekSimple) && Bind(pCore, "gst_element_get_bus", gst.getBus)
            && Bind(pCore, "gst_bus_timed_pop_filtered", gst.popFiltered)
            && Bind(pCore, "gst_bin_get_by_name", gst.getByName)
            && Bind(pCore, "gst_message_parse_error", gst.parseError)
            && Bind(pCore, "gst_message_parse_warning", gst.parseWarning)
            && Bind(pApp, "gst_app_sink_try_pull_sample", gst.tryPullSample)
            && Bind(pCore, "gst_sample_get_buffer", gst.sampleBuffer) && Bind(pCore, "gst_buffer_map", gst.map)
            && Bind(pCore, "gst_buffer_unmap", gst.unmap) && Bind(pCore, "gst_mini_object_unref", gst.miniObjectUnref)
            && Bind(pCore, "gst_object_unref", gst.objectUnref) && Bind(pCore, "g_error_free", gst.errorFree)
            && Bind(pCore, "g_free", gst.free);
        if (!bBound)
            return std::nullopt;
        gst.init(nullptr, nullptr);
        return gst;
    }();
    // The pointer leads into the static object, so it stays valid for pipelines that keep a
    // reference to it.
    return library ? &*library : nullptr;
}

std::string Md5Hex(const std::uint8_t* pData, std::size_t nBytes)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, pData, nBytes);
    std::string strHex;
    char szByte[3];
    for (std::uint8_t nByte : digest) {
        // Two digits with a leading zero (10 gives "0a") keep the text at 32 characters, in the
        // lower-case form framemd5 prints.
        std::snprintf(szByte, sizeof szByte, "%02x", nByte);
        strHex += szByte;
    }
    return strHex;
}

// Owns a pipeline: at its end it is stopped and released.
class CPipeline {
public:
    CPipeline(const GstLibrary& gst, const std::string& strDescription) : m_gst(gst)
    {
        GErrorAbi* pError = nullptr;
        m_pPipeline = gst.parseLaunch(strDescription.c_str(), &pError);
        // gst_parse_launch can set an error and still return a partly built pipeline. The
        // destructor does not run when a constructor throws, so both are released here, the
        // message being copied first because it belongs to the error.
        if (pError != nullptr) {
            const std::string strMessage = pError->szMessage;
            gst.errorFree(pError);
            if (m_pPipeline != nullptr)
                gst.objectUnref(m_pPipeline);
            throw std::runtime_error("GStreamer cannot build the pipeline: " + strMessage);
        }
        m_pBus = gst.getBus(m_pPipeline);
        // "pictures" must match the appsink's name in the pipeline description. This call and the
        // one for the bus return references of our own, which the destructor gives back.
        m_pSink = gst.getByName(m_pPipeline, "pictures");
    }
    ~CPipeline()
    {
        // GStreamer wants an element in the null state before its last reference goes, so this
        // comes before the releases.
        m_gst.setState(m_pPipeline, kStateNull);
        m_gst.objectUnref(m_pSink);
        m_gst.objectUnref(m_pBus);
        m_gst.objectUnref(m_pPipeline);
    }
    CPipeline(const CPipeline&) = delete;
    CPipeline& operator=(const CPipeline&) = delete;

    // A state change may finish in the background: setState only starts it, and getState then
    // waits up to 30 seconds for the outcome.
    void ChangeState(int nState) const
    {
        if (m_gst.setState(m_pPipeline, nState) == kStateChangeFailure
            || m_gst.getState(m_pPipeline, nullptr, nullptr, 30 * kSecond) == kStateChangeFailure)
            throw std::runtime_error("GStreamer cannot change the pipeline's state");
    }
    void Seek(double seconds) const
    {
        // GStreamer counts time in nanoseconds: 1.5 seconds becomes 1500000000.
        if (!m_gst.seekSimple(m_pPipeline, kFormatTime, kSeekFlushAccurate, std::llround(seconds * kSecond)))
            throw std::runtime_error("GStreamer refused the seek");
        // A flushing seek makes the sinks wait for new data, so the pipeline settles again before
        // the caller changes its state.
        if (m_gst.getState(m_pPipeline, nullptr, nullptr, 30 * kSecond) == kStateChangeFailure)
            throw std::runtime_error("GStreamer failed after the seek");
    }
    // Plays to the end of the stream or an error: the pictures shown (the
    // sink gives the end of the stream only once they are taken) and the
    // errors and warnings posted.
    SeekPlayback PlayToEnd() const
    {
        SeekPlayback playback;
        // Emptying the sink before each wait is what lets the end message come at all. The wait is
        // short, 1000000000 / 20 ns, so that pictures decoded meanwhile are soon taken.
        for (int nWait = 0; nWait < 1200; ++nWait) { // 50 ms each: a minute
            TakePictures(playback.frameMd5s);
            void* pMessage = m_gst.popFiltered(m_pBus, kSecond / 20, kMessageEos | kMessageError | kMessageWarning);
            if (pMessage == nullptr)
                continue;
            const int nType = static_cast<const MessageAbi*>(pMessage)->nType;
            // The type and text are taken before the unref below, which may free the message.
            if (nType != kMessageEos)
                playback.strMessages += Describe(pMessage, nType);
            m_gst.miniObjectUnref(pMessage);
            // A warning does not end playback. An error does, and pictures decoded before it may
            // still be queued, hence the last round of taking.
            if (nType != kMessageWarning) {
                TakePictures(playback.frameMd5s);
                return playback;
            }
        }
        throw std::runtime_error("GStreamer did not reach the end of the file");
    }

private:
    void TakePictures(std::vector<std::string>& md5s) const
    {
        // A timeout of 0 returns at once with null when nothing is queued, so this takes what is
        // ready and never blocks the polling.
        while (void* pSample = m_gst.tryPullSample(m_pSink, 0)) {
            MapInfoAbi map{};
            void* pBuffer = m_gst.sampleBuffer(pSample);
            if (m_gst.map(pBuffer, &map, kMapRead)) {
                md5s.push_back(Md5Hex(map.pData, map.nSize));
                // The mapped bytes are valid only until the unmap, and the buffer belongs to the
                // sample, so the hash is made first and the sample released last.
                m_gst.unmap(pBuffer, &map);
            }
            m_gst.miniObjectUnref(pSample);
        }
    }
    // Gives one line such as "error: text (debug details)". The parse call hands over copies of
    // both parts, which are freed here.
    std::string Describe(void* pMessage, int nType) const
    {
        GErrorAbi* pError = nullptr;
        char* szDebug = nullptr;
        (nType == kMessageError ? m_gst.parseError : m_gst.parseWarning)(pMessage, &pError, &szDebug);
        std::string strLine = nType == kMessageError ? "error: " : "warning: ";
        if (pError != nullptr)
            strLine += pError->szMessage;
        if (szDebug != nullptr)
            strLine += std::string(" (") + szDebug + ")";
        m_gst.errorFree(pError);
        m_gst.free(szDebug);
        return strLine + "\n";
    }

    const GstLibrary& m_gst;
    void* m_pPipeline = nullptr;
    void* m_pBus = nullptr;
    void* m_pSink = nullptr;
};

} // namespace

std::optional<SeekPlayback> PlayWithGstreamerFrom(const fs::path& file, const std::string& strVideoDecoder, double seconds)
{
    const GstLibrary* pGst = LoadGstreamer();
    if (pGst == nullptr)
        return std::nullopt;
    // A limit of 0 switches that limit off. One demuxer feeds both branches, and with bounded
    // queues a full one could block it before the other branch had its first data, so the pause
    // would never complete.
    const std::string strQueue = " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! ";
    // sync=false lets the sinks run as fast as decoding goes instead of by the clock. The I420
    // filter fixes the layout of the bytes that are hashed.
    const CPipeline pipeline(*pGst, "filesrc location=\"" + file.string() + "\" ! qtdemux name=demux demux.video_0"
                                        + strQueue + strVideoDecoder
                                        + " ! videoconvert ! video/x-raw,format=I420 ! appsink name=pictures sync=false"
                                        + " demux.audio_0" + strQueue + "avdec_aac ! fakesink sync=false");
    // Pausing first makes the demuxer read the headers and the sinks get their first data, so
    // there is a running stream to seek in. Playing before the seek would let pictures from the
    // start of the file into the result.
    pipeline.ChangeState(kStatePaused);
    pipeline.Seek(seconds);
    pipeline.ChangeState(kStatePlaying);
    return pipeline.PlayToEnd();
}

} // namespace corvex_test
