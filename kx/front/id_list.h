// The lines of a member list: what mblist --ids writes and mbzap --from reads.
//
// A line names one member for good. mblist writes its member ID and then,
// each after a TAB, what makes the member that member: the record number,
// the creation stamp (the stored seconds) and the handle's bytes up to its
// terminator in lowercase hexadecimal,
//
//   AB000012<TAB>record=12<TAB>created=796705200<TAB>handle=82e282dc82be
//
// so that the line keeps naming that record and that member whatever the
// file became after it was written (a trim and a new sign-up give the number
// to someone else), and names its own record also where the host's rule cuts
// the ID to 8 characters (record 10000 of a four-letter prefix is KXBB1000,
// the ID of record 1000 too). Read by a person or by `cut -f1`, it is still
// one ID a line. A line of the ID alone, as a sysop writes it by hand, names
// the record that ID names when the list is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kx/member/member_record.h"

namespace kx {

// One line of a list, as it was read.
struct IdListLine {
  enum class Form {
    kBareId,    // the ID alone: named by the host's ID rule
    kIdentity,  // the ID and the fields that name its member for good
    kBroken,    // "record=" after a TAB, but not the three fields whole
  };
  Form form = Form::kBareId;
  std::string id;  // the ID's bytes as the line holds them (the whole line for a bare ID)
  std::int32_t record = 0;
  std::int32_t created = 0;
  std::string handle;  // the handle's bytes, decoded from the hexadecimal
};

// Reads one line (without its line end). The fields are the last three
// TAB-separated pieces, in this order and each whole: record= and created=
// decimal numbers of 32 bits (created= with a '-' for a stamp before 1970),
// handle= an even count of hexadecimal digits for at most 18 bytes. A line
// without "\trecord=" is a bare ID, TABs and all.
IdListLine readIdListLine(std::string_view line);

// Appends the line of record `record`, whose member ID is `id` and whose
// plain bytes are `plain`, newline included.
void appendIdListLine(std::string_view id, std::int32_t record, const StoredMemberRecord& plain,
                      std::string* out);

// True when `plain` is the member `line` was written for: the same creation
// stamp and the same handle up to its terminator.
bool isListedMember(const IdListLine& line, const StoredMemberRecord& plain);

}  // namespace kx
