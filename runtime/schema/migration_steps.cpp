/*
 * Pairs each target version with its step function in two fixed tables and hands them out as
 * read-only spans over static storage, which stay valid for the whole run. The order of the rows
 * is the order callers see: nothing here sorts or checks them.
 */
#include "schema/migration_steps.h"

#include "schema/migration_step_list.h"

#include <array>

namespace vesk::runtime::migration {
namespace {

// The size must match the rows: too many rows fail to compile, but too few leave trailing entries
// with version 0 and a null function pointer.
constexpr std::array<MigrationStep, 47> kNumberedSteps{{
    {1, stepTo1},   {2, stepTo2},   {3, stepTo3},   {4, stepTo4},   {5, stepTo5},   {6, stepTo6},
    {7, stepTo7},   {8, stepTo8},   {9, stepTo9},   {10, stepTo10}, {11, stepTo11}, {12, stepTo12},
    {13, stepTo13}, {14, stepTo14}, {15, stepTo15}, {16, stepTo16}, {17, stepTo17}, {18, stepTo18},
    {19, stepTo19}, {20, stepTo20}, {21, stepTo21}, {22, stepTo22}, {23, stepTo23}, {24, stepTo24},
    {25, stepTo25}, {26, stepTo26}, {27, stepTo27}, {28, stepTo28}, {29, stepTo29}, {30, stepTo30},
    {31, stepTo31}, {32, stepTo32}, {33, stepTo33}, {34, stepTo34}, {35, stepTo35}, {36, stepTo36},
    {37, stepTo37}, {38, stepTo38}, {39, stepTo39}, {40, stepTo40}, {41, stepTo41}, {42, stepTo42},
    {43, stepTo43}, {44, stepTo44}, {45, stepTo45}, {46, stepTo46}, {47, stepTo47},
}};

constexpr std::array<MigrationStep, 13> kLaterSteps{{
    {57, stepTo57}, {58, stepTo58}, {63, stepTo63}, {64, stepTo64}, {65, stepTo65}, {66, stepTo66},
    {67, stepTo67}, {68, stepTo68}, {69, stepTo69}, {70, stepTo70}, {71, stepTo71}, {73, stepTo73},
    {74, stepTo74},
}};

}  // namespace

std::span<const MigrationStep> numberedSteps() {
    return kNumberedSteps;
}

std::span<const MigrationStep> laterSteps() {
    return kLaterSteps;
}

}  // namespace vesk::runtime::migration
