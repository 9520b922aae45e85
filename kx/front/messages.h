// The program's console texts, in Shift-JIS (code page 932), byte for byte.
// Each carries its readable text in a comment; "\n" is a newline.
#pragma once

namespace kx::messages {

// Banner, written first on every run.
inline constexpr const char kBanner[] =
    "\nKX Utility  MBZAP ver0.01\n"
    "----------------------------------------------------\n";

// usage: 1) MBZAP ID ･･･ Clear ID / 2) MBZAP /l ･･･ Remove Last Data (half-width dots, 0xA5)
inline constexpr const char kUsage[] =
    "usage: 1) MBZAP ID \xA5\xA5\xA5 Clear ID\n"
    "       2) MBZAP /l \xA5\xA5\xA5 Remove Last Data\n";

// "KX.BIN が異常です\nDAZ で KX.BIN を作ってください\n" (KX.BIN is faulty; make KX.BIN with DAZ)
inline constexpr const char kConfigFaulty[] =
    "KX.BIN \x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7\nDAZ \x82\xC5 KX.BIN "
    "\x82\xF0\x8D\xEC\x82\xC1\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n";

// "/l と ID は同時に指定できません" (/l and an ID cannot be given together (no newline))
inline constexpr const char kIdWithLastRecord[] =
    "/l \x82\xC6 ID "
    "\x82\xCD\x93\xAF\x8E\x9E\x82\xC9\x8E\x77\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";

// "プログラムのディレクトリが分かりません\n" (the program's folder cannot be found)
inline constexpr const char kHomeUnknown[] =
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xCC\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83"
    "\x8A\x82\xAA\x95\xAA\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n";

// "プログラムのディレクトリ名が長すぎます\n" (the program's folder name is too long)
inline constexpr const char kHomeTooLong[] =
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xCC\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83"
    "\x8A\x96\xBC\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7\n";

// "--host のディレクトリ名が長すぎます\n" (the --host folder name is too long)
inline constexpr const char kHostTooLong[] =
    "--host "
    "\x82\xCC\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A\x96\xBC\x82\xAA\x92\xB7\x82\xB7\x82"
    "\xAC\x82\xDC\x82\xB7\n";

// "SYSOP のＩＤデータは抹消できません\n" (the SYSOP's ID data cannot be erased)
inline constexpr const char kSysopNotErasable[] =
    "SYSOP "
    "\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xCD\x96\x95\x8F\xC1\x82\xC5\x82\xAB\x82"
    "\xDC\x82\xB9\x82\xF1\n";

// "ＩＤが不正です (%s-%s)\n" (the ID is invalid (first-last member ID of the file))
inline constexpr const char kInvalidId[] =
    "\x82\x68\x82\x63\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7 (%s-%s)\n";

// "%s %s のＩＤデータを抹消していいですか (y/[n])>" (may the ID data of this member be erased?)
inline constexpr const char kEraseQuestion[] =
    "%s %s "
    "\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x96\x95\x8F\xC1\x82\xB5\x82\xC4\x82"
    "\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xA9 (y/[n])>";

// "%s %s のＩＤデータを抹消しました\n" (the ID data was erased)
inline constexpr const char kErased[] =
    "%s %s "
    "\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x96\x95\x8F\xC1\x82\xB5\x82\xDC\x82"
    "\xB5\x82\xBD\n";

// "%s %s のＩＤデータを抹消できませんでした\n" (the ID data could not be erased)
inline constexpr const char kEraseFailed[] =
    "%s %s "
    "\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x96\x95\x8F\xC1\x82\xC5\x82\xAB\x82"
    "\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n";

// "中止します\n" (cancelled)
inline constexpr const char kCancelled[] = "\x92\x86\x8E\x7E\x82\xB5\x82\xDC\x82\xB7\n";

// "%s %s は抹消会員ではありません\n" (this is not an erased member)
inline constexpr const char kNotErasedMember[] =
    "%s %s "
    "\x82\xCD\x96\x95\x8F\xC1\x89\xEF\x88\xF5\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82"
    "\xF1\n";

// "%s %s のデータを物理的に削除していいですか (y/[n])>" (may this data be physically deleted?)
inline constexpr const char kRemoveQuestion[] =
    "%s %s "
    "\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xF0\x95\xA8\x97\x9D\x93\x49\x82\xC9\x8D\xED\x8F\x9C\x82"
    "\xB5\x82\xC4\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xA9 (y/[n])>";

// "%s %s のＩＤデータを物理的に削除しました\n" (the ID data was physically deleted)
inline constexpr const char kRemoved[] =
    "%s %s "
    "\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x95\xA8\x97\x9D\x93\x49\x82\xC9\x8D"
    "\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";

// "%s %s のデータを削除できませんでした\n" (the data could not be deleted)
inline constexpr const char kRemoveFailed[] =
    "%s %s "
    "\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xF0\x8D\xED\x8F\x9C\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x82\xC5\x82\xB5\x82\xBD\n";

// "ID.DAT を開けません\n" (ID.DAT cannot be opened)
inline constexpr const char kMemberFileUnusable[] =
    "ID.DAT \x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\n";

// "ID.DAT を読めません\n" (ID.DAT cannot be read)
inline constexpr const char kMemberFileUnreadable[] =
    "ID.DAT \x82\xF0\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1\n";

// "ID.DAT は使用中です\n" (ID.DAT is in use: another program holds it past the wait)
inline constexpr const char kMemberFileBusy[] =
    "ID.DAT \x82\xCD\x8E\x67\x97\x70\x92\x86\x82\xC5\x82\xB7\n";

// "%s %s のデータは確認中に変更されました\n" (the data was changed while it was being confirmed)
inline constexpr const char kRecordChanged[] =
    "%s %s "
    "\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xCD\x8A\x6D\x94\x46\x92\x86\x82\xC9\x95\xCF\x8D\x58\x82"
    "\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\n";

// mbzap --from: several members, one question.

// "%s %s\n" (one member of the list: ID and handle)
inline constexpr const char kListedMember[] = "%s %s\n";

// "以上 %d 件のＩＤデータを抹消していいですか (y/[n])>" (may the ID data of these %d members be
// erased?)
inline constexpr const char kEraseListQuestion[] =
    "\x88\xC8\x8F\xE3 %d "
    "\x8C\x8F\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x96\x95\x8F\xC1\x82\xB5\x82"
    "\xC4\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xA9 (y/[n])>";

// "抹消するＩＤデータはありません\n" (there is no ID data to erase: the list names no member)
inline constexpr const char kNothingToErase[] =
    "\x96\x95\x8F\xC1\x82\xB7\x82\xE9\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xCD\x82\xA0\x82"
    "\xE8\x82\xDC\x82\xB9\x82\xF1\n";

// "%s %s は抹消済みです\n" (this is already an erased member: it is left as it is,
// stamps and all, in the list before the question and after it)
inline constexpr const char kAlreadyErased[] =
    "%s %s \x82\xCD\x96\x95\x8F\xC1\x8D\xCF\x82\xDD\x82\xC5\x82\xB7\n";

// "抹消 %ld 件、そのまま %ld 件、拒否 %ld 件\n" (erased N, left as they were N,
// refused N: the last line of a batch of erases)
inline constexpr const char kEraseCount[] =
    "\x96\x95\x8F\xC1 %ld \x8C\x8F\x81\x41\x82\xBB\x82\xCC\x82\xDC\x82\xDC %ld "
    "\x8C\x8F\x81\x41\x8B\x91\x94\xDB %ld \x8C\x8F\n";

// "削除 %ld 件、そのまま %ld 件、拒否 %ld 件\n" (deleted N, left as they were N,
// refused N: the last line of --trim)
inline constexpr const char kRemoveCount[] =
    "\x8D\xED\x8F\x9C %ld \x8C\x8F\x81\x41\x82\xBB\x82\xCC\x82\xDC\x82\xDC %ld "
    "\x8C\x8F\x81\x41\x8B\x91\x94\xDB %ld \x8C\x8F\n";

// "中断しました\n" (interrupted: Ctrl-C ended the batch between two records)
inline constexpr const char kInterrupted[] = "\x92\x86\x92\x66\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";

// mbzap --trim: the erased members at the end of the file, one question.

// "以上 %d 件のデータを物理的に削除していいですか (y/[n])>" (may these %d records be physically
// deleted?)
inline constexpr const char kRemoveListQuestion[] =
    "\x88\xC8\x8F\xE3 %d "
    "\x8C\x8F\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xF0\x95\xA8\x97\x9D\x93\x49\x82\xC9\x8D\xED\x8F"
    "\x9C\x82\xB5\x82\xC4\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xA9 (y/[n])>";

// "削除するデータはありません\n" (there is no data to delete: the last record is no erased member)
inline constexpr const char kNothingToRemove[] =
    "\x8D\xED\x8F\x9C\x82\xB7\x82\xE9\x83\x66\x81\x5B\x83\x5E\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82"
    "\xB9\x82\xF1\n";

// The reasons on the "mbzap: FILE:LINE: REASON" line after a refused ID of a --from list.
inline constexpr const char kReasonNoMember[] = "names no member";
inline constexpr const char kReasonSysop[] = "is the SYSOP";
inline constexpr const char kReasonNoShiftJis[] = "has no Shift-JIS form";
inline constexpr const char kReasonTwice[] = "names %s again (first on line %ld)";
// A line of mblist --ids whose fields do not all read.
inline constexpr const char kReasonBroken[] =
    "holds record= but not the fields mblist --ids writes (record=, created=, handle=)";
// A line whose ID is not that of the record its fields name.
inline constexpr const char kReasonOtherId[] = "names record %ld, whose ID is %s";
// After the first line of a list none of whose lines names a member, on the
// "mbzap: FILE: REASON" line, instead of a refusal for each line.
inline constexpr const char kReasonListOfHandles[] =
    "none of its %ld lines names a member: is it a list of handles? mblist --ids writes the "
    "member IDs";
// The record a line names holds another member now, or is gone: left as it is.
inline constexpr const char kReasonNoLonger[] = "record %ld no longer holds the member listed";
// The name of standard input on those lines.
inline constexpr const char kStandardInput[] = "standard input";

// Usage errors of the long options, each followed by kTryHelp.
inline constexpr const char kNeedsFile[] = "mbzap: option %s needs a file\n";
inline constexpr const char kTogether[] = "mbzap: %s and %s cannot be given together\n";
inline constexpr const char kFromStandardInputNeedsYes[] =
    "mbzap: --from - reads the IDs from standard input, which cannot give the answer "
    "too: add --yes\n";
inline constexpr const char kFromFileIsStandardInput[] =
    "mbzap: the --from file is standard input, which cannot give the answer too: add --yes\n";
inline constexpr const char kRestoreFileIsStandardInput[] =
    "mbzap: the --restore file is standard input, which cannot give the answer too: add --yes\n";
inline constexpr const char kTryHelp[] = "Try 'mbzap --help' for more.\n";

// "ID.DAT は %d バイトの不完全なレコードで終わっています (mblist --check で表示できます)\n"
// (ID.DAT ends in a partial record of N bytes (mblist --check shows it))
inline constexpr const char kPartialLastRecord[] =
    "ID.DAT \x82\xCD %d "
    "\x83\x6F\x83\x43\x83\x67\x82\xCC\x95\x73\x8A\xAE\x91\x53\x82\xC8\x83\x8C\x83\x52\x81\x5B\x83"
    "\x68\x82\xC5\x8F\x49\x82\xED\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7 (mblist --check "
    "\x82\xC5\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB7)\n";

// Reasons of the "PROGRAM: PATH: REASON" line that are the program's own words.
// The open file was renamed over or removed while the question was open.
inline constexpr const char kReasonReplaced[] = "is no longer the file that was read";
// The file ends in bytes that are no whole record.
inline constexpr const char kReasonPartial[] = "ends in a partial record of %d bytes";
// A change whose commit failed and whose undo failed too: what the file holds now.
inline constexpr const char kReasonRemovalNotUndone[] =
    "the removal of record %ld could not be committed (%s), nor undone: the file now holds %s";
inline constexpr const char kReasonEraseNotUndone[] =
    "the erase of record %ld could not be committed (%s), nor undone: the record now holds %s";
inline constexpr const char kReasonRestoreNotUndone[] =
    "the restore of record %ld could not be committed (%s), nor undone: the record now holds %s";
inline constexpr const char kReasonRestoreAppendNotUndone[] =
    "the restore of record %ld could not be committed (%s), nor undone: the file now holds %s";
inline constexpr const char kHoldsRecords[] = "%ld records, not known to be on the disk";
inline constexpr const char kHoldsMemberShown[] = "the member shown";
inline constexpr const char kHoldsErased[] = "an erased member, not known to be on the disk";
inline constexpr const char kHoldsNeither[] = "neither the member shown nor an erased member";
inline constexpr const char kHoldsUnreadable[] = "what cannot be read now";
// The "path" of the line about a standard output that cannot be written.
inline constexpr const char kStandardOutput[] = "standard output";

// The help of --help, after the usage: the program's own additions, in English.
inline constexpr const char kHelp[] =
    "\n"
    "  mbzap ID          erase the member with this ID, after a yes\n"
    "  mbzap /l          remove the last record when it is an erased member, after a yes\n"
    "  mbzap --from FILE erase the members FILE lists, one a line, after one yes for\n"
    "                    all (blank lines and lines beginning with # are skipped);\n"
    "                    FILE - (or standard input's own file) needs --yes\n"
    "  mbzap --trim      remove every erased member at the end of the file, after\n"
    "                    one yes for all\n"
    "  mbzap --restore FILE  put back what the keep file FILE holds, after one yes\n"
    "                    for all: each only where nothing has happened since\n"
    "  --keep FILE       with ID, /l, --from and --trim: the records the change takes\n"
    "                    go into FILE first (made for its owner alone)\n"
    "  --yes             answer the question yes, without showing it\n"
    "  --host DIR        with any of them: the host folder that holds KX.BIN and ID.DAT\n"
    "  mbzap --help      show this help\n"
    "  mbzap --version   show the version\n"
    "\n"
    "An erase is taken back only from a keep file. From a selection of mblist:\n"
    "  mblist --level 1 --created-before 2024-01-01 --ids > stale.txt\n"
    "  mbzap --from stale.txt --keep stale.keep\n"
    "and, should it be taken back, mbzap --restore stale.keep: a record erased is\n"
    "put back only while its place holds what the erase left (never over a member\n"
    "who came since), a record removed only while the file ends where it did.\n"
    "A line of mblist --ids is the ID and, after TABs, record=N, created=T and\n"
    "handle=HEX: record N is erased only while it still holds that member (the\n"
    "others go on); a line of an ID alone names the record that ID names now. A\n"
    "list with a line that names no member, the SYSOP or a record twice is\n"
    "refused whole, and nothing is changed. An erased member listed is left as it\n"
    "is. A batch ends with the count of what it did; Ctrl-C ends it between two\n"
    "records.\n"
    "\n"
    "Without --host, KX.BIN and ID.DAT are taken from the folder of the program\n"
    "file itself, never from the working folder. Text follows the locale's codeset\n"
    "wherever it goes (a terminal, a pipe, a file): UTF-8 when the locale reads\n"
    "UTF-8 or MBZAP_CONSOLE=utf-8, else the host's Shift-JIS (also with\n"
    "MBZAP_CONSOLE=sjis, whatever the locale says). The ID and the lines of --from\n"
    "are read in it.\n";
// The folder this program file would use now, named as the system names
// it, then a newline.
inline constexpr const char kHelpFolder[] = "This program's folder: ";
inline constexpr const char kHelpNoFolder[] = "This program's folder cannot be found.\n";
// A program folder over 255 bytes, named as the system names it, then a newline.
inline constexpr const char kHelpFolderTooLong[] =
    "This program's folder is longer than 255 bytes, too long for a host: ";

// --version: the program's name and the project's version.
inline constexpr const char kVersion[] = "%s %s\n";

// Usage errors of the long options both programs read alike, with the
// program's name: a long option it does not know, and a value given to one
// that takes none.
inline constexpr const char kUnknownOption[] = "%s: unknown option %s\n";
inline constexpr const char kNoValueTaken[] = "%s: option %s takes no value\n";

// "なし" (none: shown for both ends of the member ID range when the file holds no member)
inline constexpr const char kNoMembers[] = "\x82\xC8\x82\xB5";

// The keep file (--keep FILE) and the restore of what it holds (--restore FILE).

// "保存ファイルを読めません\n" (the keep file cannot be read)
inline constexpr const char kKeepFileUnreadable[] = "\x95\xDB\x91\xB6\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1\n";

// "保存ファイルに書き込めません\n" (the keep file cannot be written)
inline constexpr const char kKeepFileUnwritable[] = "\x95\xDB\x91\xB6\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\n";

// "以上 %d 件のＩＤデータを元に戻していいですか (y/[n])>" (may these N members' ID data be put back?)
inline constexpr const char kRestoreListQuestion[] = "\x88\xC8\x8F\xE3 %d \x8C\x8F\x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x8C\xB3\x82\xC9\x96\xDF\x82\xB5\x82\xC4\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xA9 (y/[n])>";

// "%s %s のＩＤデータを元に戻しました\n" (the ID data was put back)
inline constexpr const char kRestored[] = "%s %s \x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x8C\xB3\x82\xC9\x96\xDF\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";

// "%s %s のＩＤデータはすでに戻っています\n" (the ID data is back already)
inline constexpr const char kAlreadyBack[] = "%s %s \x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xCD\x82\xB7\x82\xC5\x82\xC9\x96\xDF\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7\n";

// "%s %s の場所には別のデータがあるため戻せません\n" (another record holds its place: not put back)
inline constexpr const char kPlaceTaken[] = "%s %s \x82\xCC\x8F\xEA\x8F\x8A\x82\xC9\x82\xCD\x95\xCA\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xAA\x82\xA0\x82\xE9\x82\xBD\x82\xDF\x96\xDF\x82\xB9\x82\xDC\x82\xB9\x82\xF1\n";

// "%s %s は ID.DAT の末尾が変わったため戻せません\n" (ID.DAT no longer ends where it did: not put back)
inline constexpr const char kEndMoved[] = "%s %s \x82\xCD ID.DAT \x82\xCC\x96\x96\x94\xF6\x82\xAA\x95\xCF\x82\xED\x82\xC1\x82\xBD\x82\xBD\x82\xDF\x96\xDF\x82\xB9\x82\xDC\x82\xB9\x82\xF1\n";

// "%s %s のＩＤデータを元に戻せませんでした\n" (the ID data could not be put back)
inline constexpr const char kRestoreFailed[] = "%s %s \x82\xCC\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xF0\x8C\xB3\x82\xC9\x96\xDF\x82\xB9\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n";

// "元に戻すＩＤデータはありません\n" (there is no ID data to put back)
inline constexpr const char kNothingToRestore[] = "\x8C\xB3\x82\xC9\x96\xDF\x82\xB7\x82\x68\x82\x63\x83\x66\x81\x5B\x83\x5E\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n";

// "保存ファイルの %ld 件目のデータが壊れています\n" (entry N of the keep file is damaged)
inline constexpr const char kKeptEntryDamaged[] = "\x95\xDB\x91\xB6\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC %ld \x8C\x8F\x96\xDA\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\n";

// "復元 %ld 件、そのまま %ld 件、拒否 %ld 件\n" (put back N, left as they were N, refused N: the last line of --restore)
inline constexpr const char kRestoreCount[] = "\x95\x9C\x8C\xB3 %ld \x8C\x8F\x81\x41\x82\xBB\x82\xCC\x82\xDC\x82\xDC %ld \x8C\x8F\x81\x41\x8B\x91\x94\xDB %ld \x8C\x8F\n";

// Reasons of the "PROGRAM: FILE: REASON" line about a keep file.
inline constexpr const char kReasonNoKeepFile[] = "is no keep file";
inline constexpr const char kReasonPartialEntry[] = "ends in an entry cut short";
inline constexpr const char kReasonDamagedEntry[] = "holds an entry that is not as it was written";

// mblist, the member list: its own texts, in English. The refusals about
// the files are the host's texts above, shared with mbzap.
namespace list {

inline constexpr const char kUsage[] =
    "usage: mblist [--host DIR] [--find TEXT] [--erased | --level N|LIST]\n"
    "              [--created-before DATE] [--created-after DATE] [--counted-before MONTH]\n"
    "              [--json | --csv [--bom] | --ids]\n"
    "       mblist [--host DIR] --id ID [--json | --csv [--bom]]\n"
    "       mblist [--host DIR] --check\n"
    "       mblist [--host DIR] --keep FILE [the selection and form above]\n";
inline constexpr const char kTryHelp[] = "Try 'mblist --help' for more.\n";

inline constexpr const char kHelp[] =
    "\n"
    "Lists the member file ID.DAT of a KX host, one line per record: record\n"
    "number, member ID, level (erased members marked), creation date, the month\n"
    "of its counters (what --counted-before reads), handle.\n"
    "It only reads: nothing is written, and a missing ID.DAT is not made.\n"
    "\n"
    "  --find TEXT   only the members whose handle holds TEXT, every spelling of\n"
    "                a letter or kana alike: ASCII letters in either case,\n"
    "                full-width and half-width forms, hiragana and katakana, a\n"
    "                voiced kana as one character or as a half-width kana and\n"
    "                its mark (but not as its plain kana)\n"
    "  --erased      only erased members (level 0)\n"
    "  --level N     only members of level N\n"
    "  --level LIST  only members of the levels listed, such as 1-3,5 (levels 0 to 7)\n"
    "  --created-before DATE\n"
    "                only members created on a day before DATE (YYYY-MM-DD, local time)\n"
    "  --created-after DATE\n"
    "                only members created on a day after DATE\n"
    "  --counted-before MONTH\n"
    "                only members whose counters belong to a month before MONTH\n"
    "                (YYYY-MM): the members the host has not counted since\n"
    "                A record without the time a date filter looks at passes none.\n"
    "  --id ID       one record in full, every field but the two passwords\n"
    "  --json        JSON Lines, one object per record, UTF-8\n"
    "  --csv         the table as CSV (RFC 4180) with a header line, UTF-8\n"
    "  --bom         with --csv: a byte-order mark first, for spreadsheets\n"
    "  --ids         the list mbzap --from reads, one member a line: the ID, then\n"
    "                after TABs record=N, created=T and handle=HEX, which name the\n"
    "                member for good (cut -f1 gives the IDs); never record 0\n"
    "  --check       the file's health, the faults counted by kind at the end;\n"
    "                status 1 when a fault is reported\n"
    "  --keep FILE   the records the keep file FILE holds (mbzap --keep), each\n"
    "                under the number of the record it was, instead of ID.DAT\n"
    "  --host DIR    the host folder that holds KX.BIN and ID.DAT\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "\n"
    "Without --host, KX.BIN and ID.DAT are taken from the folder of the program\n"
    "file itself, never from the working folder. Text follows the locale's codeset\n"
    "wherever it goes (a terminal, a pipe, a file): UTF-8 when the locale reads\n"
    "UTF-8 or MBZAP_CONSOLE=utf-8, else the host's Shift-JIS (also with\n"
    "MBZAP_CONSOLE=sjis, whatever the locale says); TEXT and ID are typed in it.\n"
    "JSON and CSV are UTF-8 always. Refusals go to standard error.\n"
    "\n"
    "The filters combine: a record is listed when it passes all of them. To\n"
    "erase the members of level 1 created before 2024, what they held kept:\n"
    "  mblist --level 1 --created-before 2024-01-01 --ids > stale.txt\n"
    "  mbzap --from stale.txt --keep stale.keep\n"
    "mbzap --restore stale.keep takes it back; mblist --keep stale.keep lists it.\n";

// Usage errors, each followed by the usage.
inline constexpr const char kMissingValue[] = "mblist: option %s needs a value\n";
inline constexpr const char kBadLevel[] =
    "mblist: --level takes a number from -32768 to 32767 or a list of levels 0 to 7 "
    "such as 1-3,5, not '%s'\n";
inline constexpr const char kBadDay[] = "mblist: %s takes a day as YYYY-MM-DD, not '%s'\n";
inline constexpr const char kBadMonth[] =
    "mblist: --counted-before takes a month as YYYY-MM, not '%s'\n";
inline constexpr const char kTogether[] = "mblist: %s and %s cannot be given together\n";
inline constexpr const char kOperand[] = "mblist: takes no operand: %s\n";
inline constexpr const char kBomWithoutCsv[] = "mblist: %s goes with --csv only\n";
inline constexpr const char kNoShiftJis[] = "mblist: the text of %s has no Shift-JIS form\n";
// --ids never lists the SYSOP's record, which can never be erased.
inline constexpr const char kSysopLeftOut[] =
    "mblist: record 0, the SYSOP, passes the filters but is left out of --ids: it can never be "
    "erased\n";

// The table. Its ID column is padded in terminal cells (see list_forms.cpp).
// COUNTED is the month the month counters belong to (countersTime), what
// --counted-before reads.
inline constexpr const char kHeader[] =
    " RECORD  ID        LEVEL     CREATED              COUNTED  HANDLE\n";
inline constexpr const char kLine[] = "%7ld  %-8s  %-8s  %-19s  %-7s  %s\n";
inline constexpr const char kErasedLevel[] = "%d erased";
// A time stamp of 0 or -1 holds no time.
inline constexpr const char kNoTime[] = "-";

// --check: one line per fault, then the verdict.
inline constexpr const char kPartialRecord[] =
    "record %ld: a partial record of %zu bytes at the end\n";
inline constexpr const char kRecordNumber[] = "record %ld: record_no is %ld\n";
inline constexpr const char kLevelOutside[] = "record %ld: level %d is outside 0..7\n";
inline constexpr const char kScrambledByte[] = "record %ld: scrambled is %u, not 0 or 1\n";
inline constexpr const char kNoTerminator[] = "record %ld: the terminator of %s is not 0\n";
inline constexpr const char kKeyWord[] =
    "record 0: key_word %u is not the key in use, %u (KX_SCRAMBLE_KEY %04X)\n";
// The verdict; after a fault, the kinds found and the newline follow.
inline constexpr const char kSound[] = "%ld records: sound\n";
inline constexpr const char kOneFault[] = "%ld records: 1 fault";
inline constexpr const char kFaults[] = "%ld records: %ld faults";

// The progress line of a long pass on a terminal.
inline constexpr const char kProgress[] = "mblist: %ld of %ld records (%d%%)";

}  // namespace list

}  // namespace kx::messages
