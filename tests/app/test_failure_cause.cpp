// The cause line of a failure's message in each of the program's languages,
// from failures as the engine makes them.
#include "app/failure_cause.h"

#include "convert/stages/aac_encoder.h"
#include "convert/support/failure_reasons.h"
#include "lang/multi_language.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cctype>
#include <cerrno>

namespace {

// Makes a scan result by hand, so that a scan's failure can be had without a recording to read.
// The defaults suit ends that have no position or errno: Scan(ScanEnd::kPacketTooLong, 18) sets
// only the offset, while a failed read passes 0 and then EIO.
ScanOutcome Scan(ScanEnd end, std::uint64_t nOffset = 0, int nErrno = 0)
{
    ScanOutcome outcome;
    outcome.end = end;
    outcome.nFaultOffset = nOffset;
    outcome.nErrno = nErrno;
    return outcome;
}

// One failure and the exact line expected for it in each language. A new language needs a member
// here, its text in each row of CauseCases() and an entry in the languages table of the first
// test.
struct CauseCase {
    const char* szName;
    // Its strReason must not be empty, since the fallback test overwrites the first character.
    Failure failure;
    // Used by both tests: as the line under English.lang and, except for two keys, as the engine's
    // own reason with a capital first letter. Rewording one therefore means rewording the other.
    const char* szEnglish;
    const char* szTraditional;
    const char* szSimplified;
};

const std::string kRec = "/rec/cam 1.h264";
// Failures of the disk or file system are expected to name only the folder, /out, while those of
// the file itself, such as EEXIST, name this whole path.
const std::string kMp4 = "/out/2026-12-31-10-00-00.mp4";

std::vector<CauseCase> CauseCases()
{
    using S = ConversionStage;
    // The open and scan rows pass a plain errno, the output rows a negative one through AVERROR.
    // The same errno reads differently by side: ENOENT on opening names the recording, on output
    // the parent folder, so /out/missing/a.mp4 gives "No such folder: /out/missing". A scan that
    // reaches kEnd is told apart by the second argument: 0 means an empty recording, 100 one
    // without an info header. The offset 9437200 lies 16 bytes past 9 MiB (9437184).
    return {
        {"missing recording", OpenFailure(S::kOpenRecording, ENOENT, kRec), "No such file: /rec/cam 1.h264",
         "找不到檔案：/rec/cam 1.h264", "找不到文件：/rec/cam 1.h264"},
        {"unreadable recording", OpenFailure(S::kOpenRecording, EACCES, kRec), "Permission denied: /rec/cam 1.h264",
         "沒有存取權限：/rec/cam 1.h264", "没有访问权限：/rec/cam 1.h264"},
        {"recording is a folder", OpenFailure(S::kOpenRecording, EISDIR, "/rec"), "Is a folder: /rec",
         "這是資料夾，不是檔案：/rec", "这是目录，不是文件：/rec"},
        {"recording is a device", OpenFailure(S::kOpenRecording, ENODEV, "/dev/zero"), "Not a regular file: /dev/zero",
         "不是一般檔案：/dev/zero", "不是普通文件：/dev/zero"},
        {"read fails", ScanFailure(Scan(ScanEnd::kReadFailed, 0, EIO), 100, kRec), "Input/output error: /rec/cam 1.h264",
         "讀寫錯誤：/rec/cam 1.h264", "读写错误：/rec/cam 1.h264"},
        {"empty recording", ScanFailure(Scan(ScanEnd::kEnd), 0, kRec), "The recording is empty", "錄影檔案是空的",
         "录像文件是空的"},
        {"not a recording", ScanFailure(Scan(ScanEnd::kEnd), 100, kRec),
         "Not a device recording: it holds no info header", "這不是裝置的錄影檔案：其中沒有資訊標頭",
         "这不是设备的录像文件：其中没有信息头"},
        {"empty audio packet", ScanFailure(Scan(ScanEnd::kEmptyPacket, 1234), 5000, kRec),
         "The recording is damaged: the audio packet at byte 1234 is empty",
         "錄影檔案已損毀：第 1234 位元組的音訊封包是空的", "录像文件已损坏：第 1234 字节处的音频包是空的"},
        {"audio packet too long", ScanFailure(Scan(ScanEnd::kPacketTooLong, 18), 5000, kRec),
         "The recording is damaged: the audio packet at byte 18 is longer than 4096 bytes",
         "錄影檔案已損毀：第 18 位元組的音訊封包超過 4096 位元組", "录像文件已损坏：第 18 字节处的音频包超过 4096 字节"},
        {"video without a start code", NoStartCodeFailure(4096),
         "The recording is damaged: the video from byte 4096 holds no start code for more than 8 MiB",
         "錄影檔案已損毀：自第 4096 位元組起的視訊超過 8 MiB 沒有起始碼",
         "录像文件已损坏：从第 4096 字节起的视频超过 8 MiB 没有起始码"},
        {"access unit too long", LongUnitFailure(9437200),
         "The recording is damaged: the video access unit that reaches byte 9437200 is longer than 9 MiB",
         "錄影檔案已損毀：到達第 9437200 位元組的視訊存取單元超過 9 MiB",
         "录像文件已损坏：到达第 9437200 字节的视频访问单元超过 9 MiB"},
        {"recording changed", RecordingChangedFailure(), "The recording changed while it was read",
         "讀取期間錄影檔案已被變更", "读取期间录像文件已被更改"},
        {"video not parsed", FfmpegFailure(S::kParseVideo, AVERROR_INVALIDDATA, "the video stream cannot be parsed"),
         "The video stream cannot be parsed", "無法解析視訊串流", "无法解析视频流"},
        {"encoder not opened",
         {S::kEncodeAudio, ErrorDomain::kAacStage, kAacEncodeEncoderUnavailable, "the AAC encoder could not be opened"},
         "The AAC encoder could not be opened", "無法啟動 AAC 編碼器", "无法启动 AAC 编码器"},
        {"encoder failed", {S::kEncodeAudio, ErrorDomain::kAacStage, kAacEncodeEncoderError, "the AAC encoder failed"},
         "The AAC encoder failed", "AAC 編碼器發生錯誤", "AAC 编码器出错"},
        {"output folder missing", OutputFailure(S::kWriteMp4, AVERROR(ENOENT), "/out/missing/a.mp4"),
         "No such folder: /out/missing", "找不到資料夾：/out/missing", "找不到目录：/out/missing"},
        {"output folder is a file", OutputFailure(S::kWriteMp4, AVERROR(ENOTDIR), "/out/file/a.mp4"),
         "Not a folder: /out/file", "不是資料夾：/out/file", "不是目录：/out/file"},
        {"output folder not writable", OutputFailure(S::kWriteMp4, AVERROR(EACCES), kMp4),
         "Permission denied: /out/2026-12-31-10-00-00.mp4", "沒有存取權限：/out/2026-12-31-10-00-00.mp4",
         "没有访问权限：/out/2026-12-31-10-00-00.mp4"},
        {"disk full", OutputFailure(S::kWriteMp4, AVERROR(ENOSPC), kMp4), "No space left on the device of /out",
         "/out 所在的磁碟已沒有可用空間", "/out 所在的磁盘已没有可用空间"},
        {"quota", OutputFailure(S::kWriteMp4, AVERROR(EDQUOT), kMp4), "Disk quota exceeded on the device of /out",
         "/out 所在的磁碟已超出配額", "/out 所在的磁盘已超出配额"},
        {"read-only", OutputFailure(S::kWriteMp4, AVERROR(EROFS), kMp4), "Read-only file system: /out",
         "檔案系統為唯讀：/out", "文件系统为只读：/out"},
        {"name taken", OutputFailure(S::kWriteMp4, AVERROR(EEXIST), kMp4),
         "Already exists: /out/2026-12-31-10-00-00.mp4", "檔案已存在：/out/2026-12-31-10-00-00.mp4",
         "文件已存在：/out/2026-12-31-10-00-00.mp4"},
        {"name too long", OutputFailure(S::kWriteMp4, AVERROR(ENAMETOOLONG), kMp4),
         "File name too long: /out/2026-12-31-10-00-00.mp4", "檔案名稱太長：/out/2026-12-31-10-00-00.mp4",
         "文件名太长：/out/2026-12-31-10-00-00.mp4"},
        {"another errno", OutputFailure(S::kWriteMp4, AVERROR(EFBIG), kMp4),
         "System error EFBIG: /out/2026-12-31-10-00-00.mp4", "系統錯誤 EFBIG：/out/2026-12-31-10-00-00.mp4",
         "系统错误 EFBIG：/out/2026-12-31-10-00-00.mp4"},
        {"an FFmpeg status", OutputFailure(S::kWriteMp4, AVERROR_BUG, kMp4),
         "FFmpeg error BUG: /out/2026-12-31-10-00-00.mp4", "FFmpeg 錯誤 BUG：/out/2026-12-31-10-00-00.mp4",
         "FFmpeg 错误 BUG：/out/2026-12-31-10-00-00.mp4"},
        {"out of memory", ErrnoFailure(S::kReadRecording, ENOMEM, "out of memory"), "Out of memory", "記憶體不足",
         "内存不足"},
        {"ended early", {S::kReadRecording, ErrorDomain::kNone, 0, "the work ended early"}, "The work ended early",
         "工作提前結束", "工作提前结束"},
    };
}

// The language file is set through static calls and outlasts a test object, so the fixture sets it
// again after each test, also when an ASSERT ended that test early.
class FailureCause : public ::testing::Test {
protected:
    void TearDown() override { CMultiLanguage::SetLangFile(""); }
    static void UseShippedFile(const char* szName)
    {
        // The string behind c_str() is a temporary that lives only until this call returns.
        CMultiLanguage::SetLangFile((corvex_test::SourceDir() / "res" / "Language" / szName).string().c_str());
    }
};

// Each cause has a text of its own in each language, with the file, folder
// or byte it names.
TEST_F(FailureCause, EachCauseInEachLanguage)
{
    // Pairs each shipped file with the column of CauseCase that holds its texts; the pointer to
    // member lets one loop check all three.
    const struct {
        const char* szFile;
        const char* CauseCase::*pszExpected;
    } languages[] = {
        {"English.lang", &CauseCase::szEnglish},
        {"TradChinese.lang", &CauseCase::szTraditional},
        {"SimpChinese.lang", &CauseCase::szSimplified},
    };
    const std::vector<CauseCase> cases = CauseCases();
    for (const auto& language : languages) {
        UseShippedFile(language.szFile);
        for (const CauseCase& c : cases) {
            SCOPED_TRACE(std::string(language.szFile) + ": " + c.szName);
            // Checked apart from the text, because the English line often equals the engine's
            // reason: a cause without a key could otherwise go unnoticed under English.lang.
            ASSERT_NE(CauseTextOf(c.failure).szKey, nullptr);
            EXPECT_EQ(CauseLine(c.failure), c.*language.pszExpected);
        }
    }
}

// Without a text for the cause's key the engine's English reason stands in,
// its first letter a capital; the shipped English texts say the same where
// the reason has no code of its own in it.
TEST_F(FailureCause, EnglishReasonWhereTheLanguageFileHasNoText)
{
    corvex_test::TempDir folder;
    const auto langFile = folder / "Partial.lang";
    // A language file with a text, but with none for the causes, so that the fallback is tried key
    // by key and not just for want of a file.
    corvex_test::WriteFileText(langFile, "[String]\nVantrel.Start=Go\n");
    for (const CauseCase& c : CauseCases()) {
        SCOPED_TRACE(c.szName);
        // Set anew for each case, since the second half of the loop body switches away from it.
        CMultiLanguage::SetLangFile(langFile.string().c_str());
        std::string strReason = c.failure.strReason;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF. "out of memory" becomes "Out of memory"; a reason that starts
        // with a capital stays as it is.
        strReason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strReason[0])));
        EXPECT_EQ(CauseLine(c.failure), strReason);
        CMultiLanguage::SetLangFile("");
        EXPECT_EQ(CauseLine(c.failure), strReason);
        const CauseText cause = CauseTextOf(c.failure);
        // Needs a key that is not null, which the test above asserts for these same cases.
        const std::string strKey = cause.szKey;
        // Under these two keys the shipped English text may differ from the reason, so only the
        // fallback line is checked for them.
        if (strKey != "Vantrel.Cause.SystemError" && strKey != "Vantrel.Cause.MediaError") {
            EXPECT_EQ(c.szEnglish, strReason);
        }
    }
    // An empty reason must give an empty line, with no first letter to raise. The language setting
    // is still the one the loop made last.
    EXPECT_EQ(CauseLine({ConversionStage::kParseVideo, ErrorDomain::kFfmpeg, AVERROR_INVALIDDATA, ""}), "");
}

} // namespace
