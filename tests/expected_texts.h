// What the program must show and store, for the tests to compare with: its
// console texts, written here as readable UTF-8 and turned into Shift-JIS
// by sjis() (iconv), never taken from the program's own kx/front/messages.h,
// so that a wrong byte there cannot hide; and the record mask.
#pragma once

#include <cstdint>
#include <string>

#include "test_support.h"

namespace kx::testing {

// The mask of bytes 0..1023 of a record whose scrambled flag is set.
inline constexpr std::uint8_t kRecordMask = 0xA5;

// The form a text is wanted in: sjis, as the program writes it into files and
// pipes (the default), or asUtf8, as a terminal that reads UTF-8 gets it. IDs
// and handles handed to a text are in that form already.
using Form = std::string (*)(const std::string& utf8);
std::string asUtf8(const std::string& text);

// The two member operations: erase a member, remove the last record (/l).
enum class Op { kErase, kRemoveLast };

// The banner every run starts with.
std::string banner();
std::string usage(Form form = sjis);
// mblist's usage, the help's first lines and what follows a usage error.
std::string listUsage();
// KX.BIN missing or not of its size.
std::string configFaulty(Form form = sjis);
// /l beside a member ID.
std::string idWithLastRecord(Form form = sjis);
// The program's folder is too long for the paths of its files.
std::string homeTooLong(Form form = sjis);
// The folder --host names is too long for the paths of its files.
std::string hostTooLong(Form form = sjis);
std::string sysopRefused(Form form = sjis);
// An ID outside the members first..last; noMembers() stands for both ends
// when the file holds no member record.
std::string invalidId(const std::string& first, const std::string& last, Form form = sjis);
std::string noMembers(Form form = sjis);
// The yes/no question before `op` on the member shown as `id` and `handle`,
// and what follows it: done, failed, or cancelled after a no to an erase.
std::string question(Op op, const std::string& id, const std::string& handle, Form form = sjis);
std::string done(Op op, const std::string& id, const std::string& handle, Form form = sjis);
std::string failed(Op op, const std::string& id, const std::string& handle, Form form = sjis);
std::string cancelled(Form form = sjis);
// The one question before `op` on `count` members (--from, --trim), and what
// is said when there is nothing to do.
std::string listQuestion(Op op, int count, Form form = sjis);
std::string nothingToDo(Op op, Form form = sjis);
// The last line of a batch of `op`: what it did, what it left as it was
// and what it refused; the line before it when Ctrl-C ended the batch.
std::string countLine(Op op, long done, long left, long refused, Form form = sjis);
std::string interrupted(Form form = sjis);
// A member listed for an erase that is an erased member already.
std::string alreadyErased(const std::string& id, const std::string& handle, Form form = sjis);
// The line after a refused line of a --from list: "mbzap: FILE:LINE: "TEXT" REASON".
std::string refusedLine(const std::string& where, const std::string& text,
                        const std::string& reason);
// /l on a last record that is no erased member.
std::string notErased(const std::string& id, const std::string& handle, Form form = sjis);
// ID.DAT cannot be opened for update, or cannot be read.
std::string cannotOpen(Form form = sjis);
std::string cannotRead(Form form = sjis);
// What --help shows for a program in `folder`, and what --version shows.
std::string help(const std::string& folder);
std::string version(const std::string& program = "mbzap");

// The reason on the line after a KX.BIN that is not there: with the folder
// it was looked for in, the program's or (`named`) the one --host names.
std::string notThere(bool named = false);

// The line after a refusal about a file that says where and why:
// "mbzap: PATH: REASON" (mblist's lines begin with its own name).
std::string where(const std::string& path, const std::string& reason,
                  const std::string& program = "mbzap");
// True when `err` is `refusal` followed by such a line about `path`, with
// any one-line reason.
bool refusedWhere(const std::string& err, const std::string& refusal, const std::string& path);

// Another program holds ID.DAT, or its record, past the wait for the lock.
std::string inUse(Form form = sjis);
// The record shown changed before the yes came.
std::string changedMeanwhile(const std::string& id, const std::string& handle, Form form = sjis);
// /l on a file that ends in a partial record of `bytes` bytes.
std::string partialRecord(int bytes, Form form = sjis);
// The reasons of the where line: the open file was renamed over or removed;
// the file ends in a partial record of `bytes` bytes.
inline constexpr const char* kReplacedReason = "is no longer the file that was read";
std::string partialReason(int bytes);

}  // namespace kx::testing
