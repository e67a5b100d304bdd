// Validators of the runtime schema by version. Each proves, on the live database, that the schema
// is exactly that of its version: no table of an abandoned rebuild is left, every table has its
// column layout and indexes, and the constraints really refuse bad rows (constraint probes, which
// leave nothing behind). A validator first runs its predecessor and stops with the predecessor's
// reason when that fails; its own first failing check writes its code over `reason` and answers
// false. A passing validator leaves `reason` alone.
//
// They run only inside the migration's transaction. A probe row that ought to be refused but is
// accepted stays written; the migration's rollback removes it.
//
// Versions 11, 14 and 18 are data cutovers and reuse the validators of 10, 13 and 17. The account
// tables (versions 48 to 62 and 72) are proved by the account schema routines, not here.
#pragma once

#include <string>

struct sqlite3;

namespace vesk::runtime {

bool validateSchemaV1(sqlite3* db, std::string& reason);
bool validateSchemaV2(sqlite3* db, std::string& reason);
bool validateSchemaV3(sqlite3* db, std::string& reason);
bool validateSchemaV4(sqlite3* db, std::string& reason);
bool validateSchemaV5(sqlite3* db, std::string& reason);
bool validateSchemaV6(sqlite3* db, std::string& reason);
bool validateSchemaV7(sqlite3* db, std::string& reason);
bool validateSchemaV8(sqlite3* db, std::string& reason);
bool validateSchemaV9(sqlite3* db, std::string& reason);
bool validateSchemaV10(sqlite3* db, std::string& reason);
bool validateSchemaV12(sqlite3* db, std::string& reason);
bool validateSchemaV13(sqlite3* db, std::string& reason);
bool validateSchemaV15(sqlite3* db, std::string& reason);
bool validateSchemaV16(sqlite3* db, std::string& reason);
bool validateSchemaV17(sqlite3* db, std::string& reason);
bool validateSchemaV19(sqlite3* db, std::string& reason);
bool validateSchemaV20(sqlite3* db, std::string& reason);
bool validateSchemaV21(sqlite3* db, std::string& reason);
bool validateSchemaV22(sqlite3* db, std::string& reason);
bool validateSchemaV23(sqlite3* db, std::string& reason);
bool validateSchemaV24(sqlite3* db, std::string& reason);
bool validateSchemaV25(sqlite3* db, std::string& reason);
bool validateSchemaV26(sqlite3* db, std::string& reason);
bool validateSchemaV27(sqlite3* db, std::string& reason);
bool validateSchemaV28(sqlite3* db, std::string& reason);
bool validateSchemaV29(sqlite3* db, std::string& reason);
bool validateSchemaV30(sqlite3* db, std::string& reason);
bool validateSchemaV31(sqlite3* db, std::string& reason);
bool validateSchemaV32(sqlite3* db, std::string& reason);
bool validateSchemaV33(sqlite3* db, std::string& reason);
bool validateSchemaV34(sqlite3* db, std::string& reason);
bool validateSchemaV35(sqlite3* db, std::string& reason);
bool validateSchemaV36(sqlite3* db, std::string& reason);
bool validateSchemaV37(sqlite3* db, std::string& reason);
bool validateSchemaV38(sqlite3* db, std::string& reason);
bool validateSchemaV39(sqlite3* db, std::string& reason);
bool validateSchemaV40(sqlite3* db, std::string& reason);
bool validateSchemaV41(sqlite3* db, std::string& reason);
bool validateSchemaV42(sqlite3* db, std::string& reason);
bool validateSchemaV43(sqlite3* db, std::string& reason);
bool validateSchemaV44(sqlite3* db, std::string& reason);
bool validateSchemaV47(sqlite3* db, std::string& reason);
bool validateSchemaV58(sqlite3* db, std::string& reason);
bool validateSchemaV65(sqlite3* db, std::string& reason);
bool validateSchemaV66(sqlite3* db, std::string& reason);
bool validateSchemaV68(sqlite3* db, std::string& reason);
bool validateSchemaV69(sqlite3* db, std::string& reason);
bool validateSchemaV70(sqlite3* db, std::string& reason);
bool validateSchemaV71(sqlite3* db, std::string& reason);
bool validateSchemaV73(sqlite3* db, std::string& reason);
bool validateSchemaV74(sqlite3* db, std::string& reason);

}  // namespace vesk::runtime
