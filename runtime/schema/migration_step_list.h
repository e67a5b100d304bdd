// The step functions behind the migration's step table (migration_steps.cpp). stepToN produces
// version N; see migration_steps.h for what every step does around its change.
#pragma once

#include <string>

// A forward declaration is enough, since the steps take the connection only by pointer; users of
// this header need not include sqlite3.h.
struct sqlite3;

namespace vesk::runtime::migration {

// These functions have the signature of MigrationStep::run, so the step table holds them as plain
// pointers. False means the step could not be made, and reason says why. stepFailed writes a code
// only into an empty reason, so pass in an empty string: text left from an earlier call would hide
// the new code.
bool stepTo1(sqlite3* db, std::string& reason);
bool stepTo2(sqlite3* db, std::string& reason);
bool stepTo3(sqlite3* db, std::string& reason);
bool stepTo4(sqlite3* db, std::string& reason);
bool stepTo5(sqlite3* db, std::string& reason);
bool stepTo6(sqlite3* db, std::string& reason);
bool stepTo7(sqlite3* db, std::string& reason);
bool stepTo8(sqlite3* db, std::string& reason);
bool stepTo9(sqlite3* db, std::string& reason);
bool stepTo10(sqlite3* db, std::string& reason);
bool stepTo11(sqlite3* db, std::string& reason);
bool stepTo12(sqlite3* db, std::string& reason);
bool stepTo13(sqlite3* db, std::string& reason);
bool stepTo14(sqlite3* db, std::string& reason);
bool stepTo15(sqlite3* db, std::string& reason);
bool stepTo16(sqlite3* db, std::string& reason);
bool stepTo17(sqlite3* db, std::string& reason);
bool stepTo18(sqlite3* db, std::string& reason);
bool stepTo19(sqlite3* db, std::string& reason);
bool stepTo20(sqlite3* db, std::string& reason);
bool stepTo21(sqlite3* db, std::string& reason);
bool stepTo22(sqlite3* db, std::string& reason);
bool stepTo23(sqlite3* db, std::string& reason);
bool stepTo24(sqlite3* db, std::string& reason);
bool stepTo25(sqlite3* db, std::string& reason);
bool stepTo26(sqlite3* db, std::string& reason);
bool stepTo27(sqlite3* db, std::string& reason);
bool stepTo28(sqlite3* db, std::string& reason);
bool stepTo29(sqlite3* db, std::string& reason);
bool stepTo30(sqlite3* db, std::string& reason);
bool stepTo31(sqlite3* db, std::string& reason);
bool stepTo32(sqlite3* db, std::string& reason);
bool stepTo33(sqlite3* db, std::string& reason);
bool stepTo34(sqlite3* db, std::string& reason);
bool stepTo35(sqlite3* db, std::string& reason);
bool stepTo36(sqlite3* db, std::string& reason);
bool stepTo37(sqlite3* db, std::string& reason);
bool stepTo38(sqlite3* db, std::string& reason);
bool stepTo39(sqlite3* db, std::string& reason);
bool stepTo40(sqlite3* db, std::string& reason);
bool stepTo41(sqlite3* db, std::string& reason);
bool stepTo42(sqlite3* db, std::string& reason);
bool stepTo43(sqlite3* db, std::string& reason);
bool stepTo44(sqlite3* db, std::string& reason);
bool stepTo45(sqlite3* db, std::string& reason);
bool stepTo46(sqlite3* db, std::string& reason);
bool stepTo47(sqlite3* db, std::string& reason);

// The numbers are no longer consecutive from here on: 48 to 56, 59 to 62 and 72 have no function
// in this list. The number is the version produced, not a position, so stepTo63 comes directly
// after stepTo58. These thirteen functions fill the table of later steps; adding one also means a
// new row there, in ascending order, and a larger array size.
bool stepTo57(sqlite3* db, std::string& reason);
bool stepTo58(sqlite3* db, std::string& reason);
bool stepTo63(sqlite3* db, std::string& reason);
bool stepTo64(sqlite3* db, std::string& reason);
bool stepTo65(sqlite3* db, std::string& reason);
bool stepTo66(sqlite3* db, std::string& reason);
bool stepTo67(sqlite3* db, std::string& reason);
bool stepTo68(sqlite3* db, std::string& reason);
bool stepTo69(sqlite3* db, std::string& reason);
bool stepTo70(sqlite3* db, std::string& reason);
bool stepTo71(sqlite3* db, std::string& reason);
bool stepTo73(sqlite3* db, std::string& reason);
bool stepTo74(sqlite3* db, std::string& reason);

}  // namespace vesk::runtime::migration
