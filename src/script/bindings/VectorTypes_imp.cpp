/*
 * Builds the script names of fixed-size arrays by joining a prefix, a dimension and a suffix, so
 * the two tables decide which types scripts see. Vectors are declared before the matrices that
 * name them as rows, and the two records come last because their fields name TVector3f and
 * TMatrix4f.
 */
#include "script/bindings/VectorTypes_imp.h"

#include "script/bindings/BindingRegistry.h"

#include <array>
#include <string>

namespace vx {

namespace {

// The element type names by suffix, as the unit's declarations write them.
struct TSuffix {
    const char* Suffix;
    const char* Element;
};
constexpr std::array<TSuffix, 7> VectorSuffixes = {{
    {"d", "double"},
    {"f", "single"},
    {"i", "longint"},
    {"s", "smallint"},
    {"b", "byte"},
    {"e", "Extended"},
    {"w", "Word"},
}};
// The matrices add the pointer rows, whose vector types are element names only.
constexpr std::array<const char*, 8> MatrixSuffixes = {"d", "f", "i", "s", "b", "e", "w", "p"};

} // namespace

void RegisterVectorTypes(TBindingUnit& u)
{
    for (int32_t n = 2; n <= 4; ++n)
        for (const TSuffix& s : VectorSuffixes)
            u.ArrayType("TVector" + std::to_string(n) + s.Suffix, s.Element, 0, n - 1);
    // A matrix has as many rows as its row type has elements: n = 4 with "f" gives TMatrix4f,
    // indexed 0 to 3, with TVector4f rows.
    for (int32_t n = 2; n <= 4; ++n)
        for (const char* s : MatrixSuffixes)
            u.ArrayType("TMatrix" + std::to_string(n) + s, "TVector" + std::to_string(n) + s, 0, n - 1);

    u.Record("TD3DVector").Field("X", "single").Field("Y", "single").Field("Z", "single").Field("V", "TVector3f");
    TBindingRecordType& matrix = u.Record("TD3DMatrix");
    // Counting from 1 gives the sixteen fields _11, _12 and so on to _44, row by row.
    for (int32_t row = 1; row <= 4; ++row)
        for (int32_t column = 1; column <= 4; ++column)
            matrix.Field("_" + std::to_string(row) + std::to_string(column), "single");
    matrix.Field("M", "TMatrix4f");
}

void VectorTypes_impInitialization()
{
    RunBindingUnit("VectorTypes_imp", RegisterVectorTypes);
}

void VectorTypes_impFinalization()
{
    FinishBindingUnit("VectorTypes_imp");
}

} // namespace vx
