/*
 * Builds the texts that tests expect from mbzap and mblist, as whole outputs or as pieces joined
 * in the order they are printed. Japanese wording stands here as UTF-8 literals and passes through
 * the caller's form, which gives the bytes of the encoding under test; IDs, handles, paths and
 * counts are joined in as they come. Since tests compare exact bytes, spaces, full-width letters
 * and line ends all count, and a change of wording in a program needs the same change here.
 * Nothing is kept between calls.
 */
#include "expected_texts.h"

namespace kx::testing {
namespace {

// A text about one member: its ID, its handle, then what is said of it.
std::string shown(const std::string& id, const std::string& handle, const std::string& text) {
  // Neither the ID nor the handle goes through a form, so the caller must pass both in the
  // encoding the output is expected in. The text brings its own leading space or particle.
  return id + " " + handle + text;
}

}  // namespace

// The form for UTF-8 output: the literals are UTF-8 already, so they stay as they are.
std::string asUtf8(const std::string& text) { return text; }

std::string banner() { return "\nKX Utility  MBZAP ver0.01\n" + std::string(52, '-') + "\n"; }

// Only the dots go through the form; the rest is ASCII, which reads the same in UTF-8 and
// Shift-JIS.
std::string usage(Form form) {
  return "usage: 1) MBZAP ID " + form("･･･") + " Clear ID\n       2) MBZAP /l " + form("･･･") +
         " Remove Last Data\n";
}

std::string listUsage() {
  return "usage: mblist [--host DIR] [--find TEXT] [--erased | --level N|LIST]\n"
         "              [--created-before DATE] [--created-after DATE] [--counted-before MONTH]\n"
         "              [--json | --csv [--bom] | --ids]\n"
         "       mblist [--host DIR] --id ID [--json | --csv [--bom]]\n"
         "       mblist [--host DIR] --check\n"
         "       mblist [--host DIR] --keep FILE [the selection and form above]\n";
}

std::string configFaulty(Form form) {
  return form("KX.BIN が異常です\nDAZ で KX.BIN を作ってください\n");
}
// Has no line end, unlike the refusals around it, so a test that expects one adds it.
std::string idWithLastRecord(Form form) { return form("/l と ID は同時に指定できません"); }
std::string homeTooLong(Form form) { return form("プログラムのディレクトリ名が長すぎます\n"); }
std::string hostTooLong(Form form) { return form("--host のディレクトリ名が長すぎます\n"); }
std::string sysopRefused(Form form) { return form("SYSOP のＩＤデータは抹消できません\n"); }

// Both bounds are joined in unconverted: AB000001 and AB000008 end the line with
// "(AB000001-AB000008)".
std::string invalidId(const std::string& first, const std::string& last, Form form) {
  return form("ＩＤが不正です (") + first + "-" + last + ")\n";
}
std::string noMembers(Form form) { return form("なし"); }

// Ends at the prompt with no line end, so the text expected next, such as cancelled(), follows on
// the same line. Any op other than kErase gets the wording for removal.
std::string question(Op op, const std::string& id, const std::string& handle, Form form) {
  return shown(id, handle,
               form(op == Op::kErase ? " のＩＤデータを抹消していいですか (y/[n])>"
                                     : " のデータを物理的に削除していいですか (y/[n])>"));
}

std::string done(Op op, const std::string& id, const std::string& handle, Form form) {
  return shown(id, handle,
               form(op == Op::kErase ? " のＩＤデータを抹消しました\n"
                                     : " のＩＤデータを物理的に削除しました\n"));
}

// The removal wording is shorter here than in done(), without the ＩＤ and the word for
// "physically"; the two are separate messages and can't share a text.
std::string failed(Op op, const std::string& id, const std::string& handle, Form form) {
  return shown(id, handle,
               form(op == Op::kErase ? " のＩＤデータを抹消できませんでした\n"
                                     : " のデータを削除できませんでした\n"));
}

std::string cancelled(Form form) { return form("中止します\n"); }

// The count is put between two formed pieces, as its digits are the same bytes in either encoding.
std::string listQuestion(Op op, int count, Form form) {
  return form("以上 ") + std::to_string(count) +
         form(op == Op::kErase ? " 件のＩＤデータを抹消していいですか (y/[n])>"
                               : " 件のデータを物理的に削除していいですか (y/[n])>");
}
std::string nothingToDo(Op op, Form form) {
  return form(op == Op::kErase ? "抹消するＩＤデータはありません\n"
                               : "削除するデータはありません\n");
}

// With 2 done, 1 left and 0 refused, an erase gives "抹消 2 件、そのまま 1 件、拒否 0 件". Only the first word
// depends on the op.
std::string countLine(Op op, long done, long left, long refused, Form form) {
  return form(op == Op::kErase ? "抹消 " : "削除 ") + std::to_string(done) +
         form(" 件、そのまま ") + std::to_string(left) + form(" 件、拒否 ") +
         std::to_string(refused) + form(" 件\n");
}
std::string interrupted(Form form) { return form("中断しました\n"); }
std::string alreadyErased(const std::string& id, const std::string& handle, Form form) {
  return shown(id, handle, form(" は抹消済みです\n"));
}
// The quoted text is put in unescaped, and the program name is fixed, unlike in where().
std::string refusedLine(const std::string& where, const std::string& text,
                        const std::string& reason) {
  return "mbzap: " + where + ": \"" + text + "\" " + reason + "\n";
}

std::string notErased(const std::string& id, const std::string& handle, Form form) {
  return shown(id, handle, form(" は抹消会員ではありません\n"));
}

std::string cannotOpen(Form form) { return form("ID.DAT を開けません\n"); }
std::string cannotRead(Form form) { return form("ID.DAT を読めません\n"); }
// Starts with usage() in its default form; all that follows is ASCII but the folder, which is
// added as given and must match the path the program prints for itself.
std::string help(const std::string& folder) {
  return usage() +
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
         "are read in it.\n"
         "This program's folder: " +
         folder + "\n";
}

std::string version(const std::string& program) { return program + " " + KX_VERSION + "\n"; }

// The wording of ENOENT with a hint at which folder was searched. It has no line end, so it can
// serve as the reason in where().
std::string notThere(bool named) {
  return std::string("No such file or directory") +
         (named ? " (the --host folder)" : " (the program's folder; --host DIR names another)");
}

std::string where(const std::string& path, const std::string& reason, const std::string& program) {
  return program + ": " + path + ": " + reason + "\n";
}

// For errors whose reason comes from the system and can't be spelled out: checks the refusal,
// program and path exactly, and the reason only for its shape.
bool refusedWhere(const std::string& err, const std::string& refusal, const std::string& path) {
  const std::string start = refusal + where(path, "");
  // With an empty reason, start ends in where()'s line end, so its last byte is left out of the
  // comparison. The size check comes first: err must hold at least one byte of reason besides the
  // line end.
  if (err.size() <= start.size() ||
      err.compare(0, start.size() - 1, start, 0, start.size() - 1) != 0) {
    return false;
  }
  // One line of reason, not empty, and nothing after it.
  const std::string reason = err.substr(start.size() - 1);
  // The first line end must also be the last byte, which rules out a second line.
  return reason.size() >= 2 && reason.back() == '\n' && reason.find('\n') == reason.size() - 1;
}

std::string inUse(Form form) { return form("ID.DAT は使用中です\n"); }

std::string changedMeanwhile(const std::string& id, const std::string& handle, Form form) {
  return shown(id, handle, form(" のデータは確認中に変更されました\n"));
}

std::string partialRecord(int bytes, Form form) {
  return form("ID.DAT は ") + std::to_string(bytes) +
         form(" バイトの不完全なレコードで終わっています (mblist --check で表示できます)\n");
}

// Just the reason, in ASCII and without a line end, while partialRecord() is the full Japanese
// line.
std::string partialReason(int bytes) {
  return "ends in a partial record of " + std::to_string(bytes) + " bytes";
}

}  // namespace kx::testing
