// The p-code instruction set, declared once. Each line gives the opcode's C++ name (OP_ and the name), the name
// that listings and dumps print, and the machine's handler for it. The position in the list is the opcode: the
// first line is 0 and each further line is one lower. The opcode constants, their names and the machine's
// handler table are all generated from this list.
//
// Handler column: the handler function of the machine (src/script/machine) that runs the instruction, shared
// where several opcodes behave alike; NONE for SEPARATOR, which the execution loop steps over.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Expands the caller's macro X once per instruction, so one list yields the position enum, the OP_
// constants and the name table, which therefore stay in step. Nothing separates the entries: each
// X must supply its own comma or semicolon. Inside the list only block comments work, since a line
// comment would swallow every continued line after it. Order is part of the meaning: GO is the
// ninth entry, position 8, so OP_GO is -8, and an entry inserted above it would make it -9 and
// shift every later opcode too. An entry added at the end leaves the existing values alone.
#define VX_KRELL_OPCODES(X)                                                          \
    /* Control */                                                                    \
    X(SEPARATOR, "SEPARATOR", NONE)                                                  \
    X(NOP, "NOP", OperNop)                                                           \
    X(SKIP, "SKIP", OperSkip)                                                        \
    X(HALT, "HALT", OperHalt)                                                        \
    X(HALT_GLOBAL, "HALT GLOBAL", OperHaltGlobal)                                    \
    X(HALT_OR_NOP, "HALT OR NOP", OperHaltOrNop)                                     \
    X(PRINT, "PRINT", OperPrint)                                                     \
    X(PRINT_HTML, "PRINT HTML", OperPrint) /* PRINT's handler */                     \
    X(GO, "GO", OperGo)                                                              \
    X(GO_FALSE, "GO_FALSE", OperGoFalse)                                             \
    X(GO_FALSE_EX, "GO_FALSE(EX)", OperGoFalseEx)                                    \
    X(GO_TRUE, "GO_TRUE", OperGoTrue)                                                \
    X(GO_TRUE_EX, "GO_TRUE(EX)", OperGoTrueEx)                                       \
    X(SET_LABEL, "SET LABEL", OperSetLabel)                                          \
    X(BEGIN_METHOD, "BEGIN METHOD", OperNop)                                         \
    /* Creation, destruction, namespaces, WITH and tests */                          \
    X(CREATE_ARRAY, "CREATE ARRAY", OperCreateArray)                                 \
    X(CREATE_DYNAMIC_ARRAY_TYPE, "CREATE DYNAMIC ARRAY TYPE", OperNop)               \
    X(GET_FIELD, "GET FIELD", OperGetField)                                          \
    X(CREATE_SHORT_STRING, "CREATE SHORT STRING", OperCreateShortString)             \
    X(DO_NOT_DESTROY, "DO NOT DESTROY", OperDoNotDestroy)                            \
    X(CREATE_OBJECT, "CREATE OBJECT", OperCreateObject)                              \
    X(CREATE_RESULT, "CREATE RESULT", OperNop)                                       \
    X(CHECK_CLASS, "CHECK_CLASS", OperNop)                                           \
    X(SET_TYPE, "SET_TYPE", OperNop)                                                 \
    X(DESTROY_TEMP_OBJECTS, "DESTROY TEMP OBJECTS", OperDestroyTempObjects)          \
    X(DESTROY_HOST, "DESTROY HOST", OperDestroyHost)                                 \
    X(DESTROY_OBJECT, "DESTROY OBJECT", OperDestroyObject)                           \
    X(DESTROY_LOCAL_VAR, "DESTROY LOCAL VAR", OperDestroyLocalVar)                   \
    X(DESTROY_INTF, "DESTROY INTF", OperDestroyIntf)                                 \
    X(RELEASE, "RELEASE", OperRelease)                                               \
    X(CREATE_REF, "CREATE REF", OperCreateRef)                                       \
    X(USE_NAMESPACE, "USE NAMESPACE", OperUseNamespace)                              \
    X(END_OF_NAMESPACE, "END OF NAMESPACE", OperEndOfNamespace)                      \
    X(BEGIN_WITH, "BEGIN WITH", OperBeginWith)                                       \
    X(END_WITH, "END WITH", OperEndWith)                                             \
    X(EVAL_WITH, "EVAL WITH", OperEvalWith)                                          \
    X(IN, "IN", OperIn)                                                              \
    X(IN_SET, "IN SET", OperInSet)                                                   \
    X(INSTANCEOF, "INSTANCEOF", OperInstanceOf)                                      \
    X(TYPEOF, "TYPEOF", OperTypeOf)                                                  \
    X(GET_NEXT_PROP, "GET NEXT PROP", OperGetNextProp)                               \
    X(SAVE_RESULT, "SAVE RESULT", OperSaveResult)                                    \
    X(GET_ANCESTOR_NAME, "GET ANCESTOR NAME", OperGetAncestorName)                   \
    /* Calls, parameters, properties and items */                                    \
    X(PUSH, "PUSH", OperPush)                                                        \
    X(PUT_PROPERTY, "PUT PROPERTY", OperPutProperty)                                 \
    X(CALL, "CALL", OperCall)                                                        \
    X(CALL_CONSTRUCTOR, "CALL CONSTRUCTOR", OperCall) /* CALL's handler */           \
    X(TYPE_CAST, "TYPE CAST", OperTypeCast)                                          \
    X(RET, "RET", OperRet)                                                           \
    X(EXIT0, "EXIT0", OperExit0)                                                     \
    X(EXIT, "EXIT", OperExit)                                                        \
    X(RETURN, "RETURN", OperReturn)                                                  \
    X(GET_PARAM_COUNT, "GET PARAM COUNT", OperGetParamCount)                         \
    X(GET_PARAM, "GET PARAM", OperGetParam)                                          \
    X(GET_PUBLISHED_PROPERTY, "GET PUBLISHED PROPERTY", OperGetPublishedProperty)    \
    X(PUT_PUBLISHED_PROPERTY, "PUT PUBLISHED PROPERTY", OperPutPublishedProperty)    \
    X(RET_OPERATOR, "RET OPERATOR", OperRetOperator)                                 \
    X(GET_ITEM, "GET ITEM", OperGetItem)                                             \
    X(PUT_ITEM, "PUT ITEM", OperPutItem)                                             \
    X(GET_ITEM_EX, "GET ITEM(ex)", OperGetItemEx)                                    \
    X(PUT_ITEM_EX, "PUT ITEM(ex)", OperPutItemEx)                                    \
    X(GET_STRING_ELEMENT, "GET STRING ELEMENT", OperGetStringElement)                \
    X(PUT_STRING_ELEMENT, "PUT STRING ELEMENT", OperPutStringElement)                \
    /* Exceptions */                                                                 \
    X(FINALLY, "FINALLY", OperFinally)                                               \
    X(CATCH, "CATCH", OperCatch)                                                     \
    X(TRY_ON, "TRY_ON", OperTryOn)                                                   \
    X(TRY_OFF, "TRY_OFF", OperTryOff)                                                \
    X(THROW, "THROW", OperThrow)                                                     \
    X(DISCARD_ERROR, "DISCARD ERROR", OperDiscardError)                              \
    X(EXIT_ON_ERROR, "EXIT ON ERROR", OperExitOnError)                               \
    /* Assignment, logic, arithmetic, comparison and conversion */                   \
    X(ASSIGN, ":=", OperAssign)                                                      \
    X(ASSIGN_ADDRESS, "ASSIGN ADDRESS", OperAssignAddress)                           \
    X(GET_TERMINAL, "GET TERMINAL", OperGetTerminal)                                 \
    X(ASSIGN_RES, ":=(RES)", OperAssignRes)                                          \
    X(AND, "AND", OperAnd)                                                           \
    X(OR, "OR", OperOr)                                                              \
    X(XOR, "XOR", OperXor)                                                           \
    X(NOT, "NOT", OperNot)                                                           \
    X(LEFT_SHIFT, "LEFT SHIFT", OperLeftShift)                                       \
    X(LEFT_SHIFT_EX, "LEFT SHIFT(ex)", OperLeftShiftEx)                              \
    X(RIGHT_SHIFT, "RIGHT SHIFT", OperRightShift)                                    \
    X(RIGHT_SHIFT_EX, "RIGHT SHIFT(ex)", OperRightShiftEx)                           \
    X(UNSIGNED_RIGHT_SHIFT, "UNSIGNED RIGHT SHIFT", OperUnsignedRightShift)          \
    X(UNSIGNED_RIGHT_SHIFT_EX, "UNSIGNED RIGHT SHIFT(ex)", OperUnsignedRightShiftEx) \
    X(PLUS, "+", OperPlus)                                                           \
    X(PLUS_EX, "+(ex)", OperPlusEx)                                                  \
    X(MINUS, "-", OperMinus)                                                         \
    X(MINUS_EX, "-(ex)", OperMinusEx)                                                \
    X(UNARY_PLUS, "+(unary)", OperUnaryPlus)                                         \
    X(UNARY_MINUS, "-(unary)", OperUnaryMinus)                                       \
    X(UNARY_MINUS_EX, "-(unary ex)", OperUnaryMinusEx)                               \
    X(MULT, "*", OperMult)                                                           \
    X(MULT_EX, "*(ex)", OperMultEx)                                                  \
    X(DIVIDE, "/", OperDivide)                                                       \
    X(DIVIDE_EX, "/(ex)", OperDivideEx)                                              \
    X(INT_DIV, "DIV", OperIntDiv)                                                    \
    X(MOD, "MOD", OperMod)                                                           \
    X(MOD_EX, "MOD(ex)", OperModEx)                                                  \
    X(POWER, "POWER", OperPower)                                                     \
    X(LT, "<", OperLess)                                                             \
    X(LT_EX, "<(ex)", OperLessEx)                                                    \
    X(GT, ">", OperGreater)                                                          \
    X(GT_EX, ">(ex)", OperGreaterEx)                                                 \
    X(EQ, "=", OperEqual)                                                            \
    X(EQ_EX, "=(ex)", OperEqualEx)                                                   \
    X(NE, "<>", OperNotEqual)                                                        \
    X(NE_EX, "<>(ex)", OperNotEqualEx)                                               \
    X(ID, "===", OperIdentical)                                                      \
    X(ID_EX, "===(ex)", OperIdenticalEx)                                             \
    X(NOT_ID, "!==", OperNotIdentical)                                               \
    X(NOT_ID_EX, "!==(ex)", OperNotIdenticalEx)                                      \
    X(GE, ">=", OperGreaterOrEqual)                                                  \
    X(GE_EX, ">=(ex)", OperGreaterOrEqualEx)                                         \
    X(LE, "<=", OperLessOrEqual)                                                     \
    X(LE_EX, "<=(ex)", OperLessOrEqualEx)                                            \
    X(IS, "IS", OperIs)                                                              \
    X(AS, "AS", OperSkip)                                                            \
    X(TO_INTEGER, "TO INTEGER", OperToInteger)                                       \
    X(TO_STRING, "TO STRING", OperToString)                                          \
    X(TO_BOOLEAN, "TO BOOLEAN", OperToBoolean)                                       \
    /* Compiler switches */                                                          \
    X(DEFINE, "DEFINE", OperDefine)                                                  \
    X(DECLARE_ON, "DECLARE ON", OperDeclareOn)                                       \
    X(DECLARE_OFF, "DECLARE OFF", OperDeclareOff)                                    \
    X(UPCASE_ON, "UPCASE ON", OperUpcaseOn)                                          \
    X(UPCASE_OFF, "UPCASE OFF", OperUpcaseOff)                                       \
    X(OPTIM_ON, "OPTIM ON", OperOptimOn)                                             \
    X(OPTIM_OFF, "OPTIM OFF", OperOptimOff)                                          \
    X(JS_OPERS_ON, "JS OPERS ON", OperNop)                                           \
    X(JS_OPERS_OFF, "JS OPERS OFF", OperNop)                                         \
    X(ZERO_ON, "ZERO ON", OperZeroOn)                                                \
    X(ZERO_OFF, "ZERO OFF", OperZeroOff)                                             \
    X(VBARRAYS_ON, "VBARRAYS ON", OperVBArraysOn)                                    \
    X(VBARRAYS_OFF, "VBARRAYS OFF", OperVBArraysOff)                                 \
    X(USE_LANG, "USE LANG", OperNop)                                                 \
    /* Fast operations */                                                            \
    X(INC_FOP1, "INC(FOP 1)", OperIncFop)                                            \
    X(INC_FOP2, "INC(FOP 2)", OperIncFop)                                            \
    X(PLUS_INT_FOP1, "+(FOP INTEGER 1)", OperPlusIntFop)                             \
    X(PLUS_INT_FOP2, "+(FOP INTEGER 2)", OperPlusIntFop)                             \
    X(PLUS_DBL_FOP1, "+(FOP DOUBLE 1)", OperPlusDblFop)                              \
    X(PLUS_DBL_FOP2, "+(FOP DOUBLE 2)", OperPlusDblFop)                              \
    X(PLUS_STR_FOP1, "+(FOP STRING 1)", OperPlusStrFop)                              \
    X(PLUS_STR_FOP2, "+(FOP STRING 2)", OperPlusStrFop)                              \
    X(MINUS_INT_FOP1, "-(FOP INTEGER 1)", OperMinusIntFop)                           \
    X(MINUS_INT_FOP2, "-(FOP INTEGER 2)", OperMinusIntFop)                           \
    X(MINUS_DBL_FOP1, "-(FOP DOUBLE 1)", OperMinusDblFop)                            \
    X(MINUS_DBL_FOP2, "-(FOP DOUBLE 2)", OperMinusDblFop)                            \
    X(MULT_INT_FOP1, "*(FOP INTEGER 1)", OperMultIntFop)                             \
    X(MULT_INT_FOP2, "*(FOP INTEGER 2)", OperMultIntFop)                             \
    X(MULT_DBL_FOP1, "*(FOP DOUBLE 1)", OperMultDblFop)                              \
    X(MULT_DBL_FOP2, "*(FOP DOUBLE 2)", OperMultDblFop)                              \
    X(DIV_INT_FOP1, "/(FOP INTEGER 1)", OperDivIntFop)                               \
    X(DIV_INT_FOP2, "/(FOP INTEGER 2)", OperDivIntFop)                               \
    X(DIV_DBL_FOP1, "/(FOP DOUBLE 1)", OperDivDblFop)                                \
    X(DIV_DBL_FOP2, "/(FOP DOUBLE 2)", OperDivDblFop)                                \
    X(MOD_FOP1, "MOD(FOP 1)", OperModFop)                                            \
    X(MOD_FOP2, "MOD(FOP 2)", OperModFop)                                            \
    X(LT_INT_FOP1, "<(FOP INTEGER 1)", OperLtIntFop)                                 \
    X(LT_INT_FOP2, "<(FOP INTEGER 2)", OperLtIntFop)                                 \
    X(LT_DBL_FOP1, "<(FOP DOUBLE 1)", OperLtDblFop)                                  \
    X(LT_DBL_FOP2, "<(FOP DOUBLE 2)", OperLtDblFop)                                  \
    X(LE_INT_FOP1, "<=(FOP INTEGER 1)", OperLeIntFop)                                \
    X(LE_INT_FOP2, "<=(FOP INTEGER 2)", OperLeIntFop)                                \
    X(LE_DBL_FOP1, "<=(FOP DOUBLE 1)", OperLeDblFop)                                 \
    X(LE_DBL_FOP2, "<=(FOP DOUBLE 2)", OperLeDblFop)                                 \
    X(GT_INT_FOP1, ">(FOP INTEGER 1)", OperGtIntFop)                                 \
    X(GT_INT_FOP2, ">(FOP INTEGER 2)", OperGtIntFop)                                 \
    X(GT_DBL_FOP1, ">(FOP DOUBLE 1)", OperGtDblFop)                                  \
    X(GT_DBL_FOP2, ">(FOP DOUBLE 2)", OperGtDblFop)                                  \
    X(GE_INT_FOP1, ">=(FOP INTEGER 1)", OperGeIntFop)                                \
    X(GE_INT_FOP2, ">=(FOP INTEGER 2)", OperGeIntFop)                                \
    X(GE_DBL_FOP1, ">=(FOP DOUBLE 1)", OperGeDblFop)                                 \
    X(GE_DBL_FOP2, ">=(FOP DOUBLE 2)", OperGeDblFop)                                 \
    X(EQ_INT_FOP1, "=(FOP INTEGER 1)", OperEqIntFop)                                 \
    X(EQ_INT_FOP2, "=(FOP INTEGER 2)", OperEqIntFop)                                 \
    X(EQ_DBL_FOP1, "=(FOP DOUBLE 1)", OperEqDblFop)                                  \
    X(EQ_DBL_FOP2, "=(FOP DOUBLE 2)", OperEqDblFop)                                  \
    X(NE_INT_FOP1, "<>(FOP INTEGER 1)", OperNeIntFop)                                \
    X(NE_INT_FOP2, "<>(FOP INTEGER 2)", OperNeIntFop)                                \
    X(NE_DBL_FOP1, "<>(FOP DOUBLE 1)", OperNeDblFop)                                 \
    X(NE_DBL_FOP2, "<>(FOP DOUBLE 2)", OperNeDblFop)                                 \
    X(AND_BITWISE_FOP1, "AND_BITWISE(FOP 1)", OperAndBitwiseFop)                     \
    X(AND_BITWISE_FOP2, "AND_BITWISE(FOP 2)", OperAndBitwiseFop)                     \
    X(OR_BITWISE_FOP1, "OR_BITWISE(FOP 1)", OperOrBitwiseFop)                        \
    X(OR_BITWISE_FOP2, "OR_BITWISE(FOP 2)", OperOrBitwiseFop)                        \
    X(XOR_BITWISE_FOP1, "XOR_BITWISE(FOP 1)", OperXorBitwiseFop)                     \
    X(XOR_BITWISE_FOP2, "XOR_BITWISE(FOP 2)", OperXorBitwiseFop)                     \
    X(AND_LOGICAL_FOP1, "AND_LOGICAL(FOP 1)", OperAndLogicalFop)                     \
    X(AND_LOGICAL_FOP2, "AND_LOGICAL(FOP 2)", OperAndLogicalFop)                     \
    X(OR_LOGICAL_FOP1, "OR_LOGICAL(FOP 1)", OperOrLogicalFop)                        \
    X(OR_LOGICAL_FOP2, "OR_LOGICAL(FOP 2)", OperOrLogicalFop)                        \
    X(XOR_LOGICAL_FOP1, "XOR_LOGICAL(FOP 1)", OperXorLogicalFop)                     \
    X(XOR_LOGICAL_FOP2, "XOR_LOGICAL(FOP 2)", OperXorLogicalFop)                     \
    X(NOT_BITWISE_FOP1, "NOT_BITWISE(FOP 1)", OperNotBitwiseFop)                     \
    X(NOT_BITWISE_FOP2, "NOT_BITWISE(FOP 2)", OperNotBitwiseFop)                     \
    X(NOT_LOGICAL_FOP1, "NOT_LOGICAL(FOP 1)", OperNotLogicalFop)                     \
    X(NOT_LOGICAL_FOP2, "NOT_LOGICAL(FOP 2)", OperNotLogicalFop)                     \
    X(NEG_INT_FOP1, "-(unary FOP INTEGER 1)", OperNegIntFop)                         \
    X(NEG_INT_FOP2, "-(unary FOP INTEGER 2)", OperNegIntFop)                         \
    X(NEG_DBL_FOP1, "-(unary FOP DOUBLE 1)", OperNegDblFop)                          \
    X(NEG_DBL_FOP2, "-(unary FOP DOUBLE 2)", OperNegDblFop)                          \
    X(SHL_FOP1, "SHL(FOP 1)", OperShlFop)                                            \
    X(SHL_FOP2, "SHL(FOP 2)", OperShlFop)                                            \
    X(SHR_FOP1, "SHR(FOP 1)", OperShrFop)                                            \
    X(SHR_FOP2, "SHR(FOP 2)", OperShrFop)                                            \
    X(USHR_FOP1, "USHR(FOP 1)", OperUshrFop)                                         \
    X(USHR_FOP2, "USHR(FOP 2)", OperUshrFop)                                         \
    X(ASSIGN_FOP, ":=(FOP)", OperAssignFop)                                          \
    X(GO_FALSE_FOP1, "GO_FALSE(FOP 1)", OperGoFalseFop)                              \
    X(GO_FALSE_FOP2, "GO_FALSE(FOP 2)", OperGoFalseFop)                              \
    X(GO_TRUE_FOP1, "GO_TRUE(FOP 1)", OperGoTrueFop)                                 \
    X(GO_TRUE_FOP2, "GO_TRUE(FOP 2)", OperGoTrueFop)                                 \
    X(PUSH_FOP, "PUSH(FOP)", OperPushFop)                                            \
    X(CALL_FOP, "CALL(FOP)", OperCallFop)                                            \
    X(PLUS_FOP1, "+(FOP 1)", OperPlusFop)                                            \
    X(PLUS_FOP2, "+(FOP 2)", OperPlusFop)                                            \
    X(MINUS_FOP1, "-(FOP 1)", OperMinusFop)                                          \
    X(MINUS_FOP2, "-(FOP 2)", OperMinusFop)                                          \
    X(MULT_FOP1, "*(FOP 1)", OperMultFop)                                            \
    X(MULT_FOP2, "*(FOP 2)", OperMultFop)                                            \
    X(DIVIDE_FOP1, "/(FOP 1)", OperDivideFop)                                        \
    X(DIVIDE_FOP2, "/(FOP 2)", OperDivideFop)                                        \
    X(LT_FOP1, "<(FOP 1)", OperLtFop)                                                \
    X(LT_FOP2, "<(FOP 2)", OperLtFop)                                                \
    X(LE_FOP1, "<=(FOP 1)", OperLeFop)                                               \
    X(LE_FOP2, "<=(FOP 2)", OperLeFop)                                               \
    X(GT_FOP1, ">(FOP 1)", OperGtFop)                                                \
    X(GT_FOP2, ">(FOP 2)", OperGtFop)                                                \
    X(GE_FOP1, ">=(FOP 1)", OperGeFop)                                               \
    X(GE_FOP2, ">=(FOP 2)", OperGeFop)                                               \
    X(EQ_FOP1, "=(FOP 1)", OperEqFop)                                                \
    X(EQ_FOP2, "=(FOP 2)", OperEqFop)                                                \
    X(NE_FOP1, "<>(FOP 1)", OperNeFop)                                               \
    X(NE_FOP2, "<>(FOP 2)", OperNeFop)                                               \
    /* Late additions */                                                             \
    X(ON_USES, "ON USES", OperNop)                                                   \
    X(DECLARE, "DECLARE", OperNop)                                                   \
    X(ASSIGN_SIMPLE, "ASSIGN_SIMPLE", OperAssign) /* ASSIGN's handler */

namespace vx {

namespace detail {

// The position of each instruction in the list.
enum TKrellOpcodePosition : int32_t {
// Turns one entry into one enumerator and ends it with the comma that the list itself does not
// provide. There is no initializer, so the values count up from 0 in list order: SEPARATOR gives
// KrellPosition_SEPARATOR = 0, NOP gives 1, SKIP gives 2. Ident is an operand of the pasting
// operator and so is not macro-expanded first, which keeps short names such as IN intact even if a
// platform header defines a macro of that name. Name and Handler are dropped here, so the handler
// functions need not be declared for this header to compile.
#define VX_KRELL_POSITION(Ident, Name, Handler) KrellPosition_##Ident,
    // The whole list unfolds here, and the enumerator after it takes the next value, which equals
    // the number of entries: ASSIGN_SIMPLE is at position 235, so KrellPositionCount is 236. That
    // holds only while the count stays last and no enumerator is given an explicit value. Two
    // entries with the same identifier would declare the same enumerator twice and stop the build,
    // so identifiers must be unique; handlers may repeat freely, and nothing here checks whether
    // two printed names are equal.
    VX_KRELL_OPCODES(VX_KRELL_POSITION)
#undef VX_KRELL_POSITION
        KrellPositionCount
};

} // namespace detail

// Every opcode is minus its position in the list; code compares against these constants.
#define VX_KRELL_OPCODE_CONSTANT(Ident, Name, Handler) \
    inline constexpr int32_t OP_##Ident = -detail::KrellPosition_##Ident;
// Defines one OP_ constant per entry; the macro carries its own semicolon, so none follows here.
// Negating the position gives 0 for SEPARATOR, -3 for HALT and -235 for ASSIGN_SIMPLE, so valid
// opcodes run from 1 - KrellOpcodeCount up to 0 and a later entry has a lower value. Being
// constexpr, the constants can serve as case labels and array bounds, and being inline, they can
// be defined in a header that many source files include. To get back from an opcode to its
// position, for instance to index a table, negate it again.
VX_KRELL_OPCODES(VX_KRELL_OPCODE_CONSTANT)
#undef VX_KRELL_OPCODE_CONSTANT

inline constexpr int32_t KrellOpcodeCount = detail::KrellPositionCount;
// Pins the size of the instruction set, so that adding or removing an entry stops the build until
// the number and the message are updated on purpose. It sees only the total: swapping two entries,
// or removing one and adding another, leaves 236 and passes, although opcode values have then
// moved. The same count sizes KrellOpcodeNames below, so each position has exactly one name in it.
static_assert(KrellOpcodeCount == 236, "the instruction set runs from SEPARATOR (0) to ASSIGN_SIMPLE (-235)");
// Checks both ends of the range: SEPARATOR must stay first, with opcode 0, and ASSIGN_SIMPLE must
// stay last, since 1 - 236 is -235. An entry appended after ASSIGN_SIMPLE would fail here even
// with the count above corrected, so this line has to name the new last entry as well. The order
// between the two ends is not checked. With opcodes in this range, negating one gives a valid
// index into the name table: -OP_GO is 8, and element 8 is "GO". A positive value, or one below
// -235, would fall outside the table, so a number of unknown origin needs a range check before the
// lookup.
static_assert(OP_SEPARATOR == 0 && OP_ASSIGN_SIMPLE == 1 - KrellOpcodeCount);

// The names of the opcodes, indexed by minus the opcode.
inline constexpr std::array<std::string_view, KrellOpcodeCount> KrellOpcodeNames = {
#define VX_KRELL_OPCODE_NAME(Ident, Name, Handler) Name,
    VX_KRELL_OPCODES(VX_KRELL_OPCODE_NAME)
#undef VX_KRELL_OPCODE_NAME
};

} // namespace vx
