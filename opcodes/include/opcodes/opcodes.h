// The Kivro byte-code op list: one row per op value below 0x80.
//
// Columns: value, name, operand layout, entries popped, entries pushed, clears.
// Operand layout letters (all multi-byte values little-endian):
//   b  1 byte                     h  2 bytes (signed or unsigned, per op)
//   w  4 bytes                    a  3-byte address or offset
//   t  3-byte branch/call target  f  4 bytes: 3-byte frame size, 1 ignored
//   z  zero-terminated string     d  3-byte address, 2-byte count N, N data bytes
// "pushed" is -1 for the call-result rule: the result is pushed unless the
// next op is OP_CLEAR_STACK. "clears" means the evaluation stack is empty after.
// Op values 0x80..0xff call runtime service slot (op & 0x7f) and are not listed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#define KIVRO_OPS(X)                                                                     \
  X(0x01, OP_PUSH_BYTE, "b", 0, 1, 0)                /* push zero-extended byte */      \
  X(0x02, OP_PUSH_HALF, "h", 0, 1, 0)                /* push sign-extended half */      \
  X(0x03, OP_PUSH_WORD, "w", 0, 1, 0)                /* push word */                    \
  X(0x04, OP_LOAD_GLOBAL_BYTE, "a", 0, 1, 0)         /* push byte at r9+a */            \
  X(0x05, OP_LOAD_GLOBAL_HALF, "a", 0, 1, 0)         /* push half at r9+a */            \
  X(0x06, OP_LOAD_GLOBAL_WORD, "a", 0, 1, 0)         /* push word at r9+a */            \
  X(0x07, OP_LOAD_GLOBAL_INDEXED_BYTE, "a", 1, 1, 0) /* t = byte at r9+t+a */           \
  X(0x08, OP_LOAD_GLOBAL_INDEXED_HALF, "a", 1, 1, 0) /* t = half at r9+t+a */           \
  X(0x09, OP_LOAD_GLOBAL_INDEXED_WORD, "a", 1, 1, 0) /* t = word at r9+t+a */           \
  X(0x0d, OP_PUSH_STRING, "z", 0, 1, 0)              /* push VM address of string */    \
  X(0x0e, OP_LOAD_LOCAL_BYTE, "a", 0, 1, 0)          /* push byte at r10+a */           \
  X(0x0f, OP_LOAD_LOCAL_HALF, "a", 0, 1, 0)          /* push half at r10+a */           \
  X(0x10, OP_LOAD_LOCAL_WORD, "a", 0, 1, 0)          /* push word at r10+a */           \
  X(0x11, OP_LOAD_LOCAL_INDEXED_BYTE, "a", 1, 1, 0)  /* t = byte at r10+t+a */          \
  X(0x12, OP_LOAD_LOCAL_INDEXED_HALF, "a", 1, 1, 0)  /* t = half at r10+t+a */          \
  X(0x13, OP_LOAD_LOCAL_INDEXED_WORD, "a", 1, 1, 0)  /* t = word at r10+t+a */          \
  X(0x17, OP_GLOBAL_INDEXED_ADDR, "a", 1, 1, 0)      /* t = t+a */                      \
  X(0x18, OP_LOCAL_INDEXED_ADDR, "a", 1, 1, 0)       /* t = t+a+r11 */                  \
  X(0x19, OP_LOCAL_ADDR, "a", 0, 1, 0)               /* push r11+a */                   \
  X(0x1c, OP_NEG, "", 1, 1, 0)                       /* t = -t */                       \
  X(0x21, OP_ADD, "", 2, 1, 0)                       /* l = l+t */                      \
  X(0x22, OP_SUB, "", 2, 1, 0)                       /* l = l-t */                      \
  X(0x23, OP_AND, "", 2, 1, 0)                       /* l = l&t */                      \
  X(0x24, OP_OR, "", 2, 1, 0)                        /* l = l|t */                      \
  X(0x25, OP_NOT, "", 1, 1, 0)                       /* t = ~t */                       \
  X(0x26, OP_XOR, "", 2, 1, 0)                       /* l = l^t */                      \
  X(0x27, OP_LOGICAL_AND, "", 2, 1, 0)               /* l = l&&t (-1/0) */              \
  X(0x28, OP_LOGICAL_OR, "", 2, 1, 0)                /* l = l||t (-1/0) */              \
  X(0x29, OP_LOGICAL_NOT, "", 1, 1, 0)               /* t = !t (-1/0) */                \
  X(0x2a, OP_MUL, "", 2, 1, 0)                       /* l = l*t */                      \
  X(0x2b, OP_DIV, "", 2, 1, 0)                       /* l = l/t (__divsi3) */           \
  X(0x2c, OP_MOD, "", 2, 1, 0)                       /* l = l%t (__modsi3) */           \
  X(0x2d, OP_SHL, "", 2, 1, 0)                       /* l = l<<t */                     \
  X(0x2e, OP_SHR, "", 2, 1, 0)                       /* l = l>>t, logical */            \
  X(0x2f, OP_CMP_EQ, "", 2, 1, 0)                    /* l = l==t */                     \
  X(0x30, OP_CMP_NE, "", 2, 1, 0)                    /* l = l!=t */                     \
  X(0x31, OP_CMP_LE, "", 2, 1, 0)                    /* l = l<=t */                     \
  X(0x32, OP_CMP_GE, "", 2, 1, 0)                    /* l = l>=t */                     \
  X(0x33, OP_CMP_GT, "", 2, 1, 0)                    /* l = l>t */                      \
  X(0x34, OP_CMP_LT, "", 2, 1, 0)                    /* l = l<t */                      \
  X(0x36, OP_LOAD_INDIRECT_BYTE, "", 1, 1, 0)        /* t = byte at r9+t */             \
  X(0x38, OP_TEST, "", 1, 0, 1)                      /* flags = t; stack emptied */     \
  X(0x39, OP_JUMP_IF_ZERO, "t", 0, 0, 0)             /* beq target */                   \
  X(0x3b, OP_JUMP, "t", 0, 0, 0)                     /* b target, literal pool */       \
  X(0x3c, OP_SET_FRAME_TOP, "a", 0, 0, 0)            /* frame-top word = r9+a */        \
  X(0x3d, OP_CALL, "t", 0, -1, 0)                    /* call function at target */      \
  X(0x3e, OP_FUNC_ENTER, "f", 0, 0, 0)               /* open a frame of the size */     \
  X(0x3f, OP_RETURN, "", 0, 0, 1)                    /* return (single entry = result) */ \
  X(0x40, OP_CALL_SERVICE_13, "", 0, 0, 0)           /* service 13, frame top+8 = 0 */  \
  X(0x41, OP_COPY_INLINE_DATA, "d", 0, 0, 0)         /* memcpy inline bytes to r9+a */  \
  X(0x45, OP_ADD_IMM, "h", 1, 1, 0)                  /* t = t+v (signed v) */           \
  X(0x46, OP_SUB_IMM, "h", 1, 1, 0)                  /* t = t-v */                      \
  X(0x47, OP_MUL_IMM, "h", 1, 1, 0)                  /* t = t*v */                      \
  X(0x48, OP_DIV_IMM, "h", 1, 1, 0)                  /* t = t/v */                      \
  X(0x49, OP_MOD_IMM, "h", 1, 1, 0)                  /* t = t%v */                      \
  X(0x4a, OP_SHL_IMM, "h", 1, 1, 0)                  /* t = t<<n (unsigned n) */        \
  X(0x4b, OP_SHR_IMM, "h", 1, 1, 0)                  /* t = t>>n, logical */            \
  X(0x4c, OP_CMP_EQ_IMM, "h", 1, 1, 0)               /* t = t==v */                     \
  X(0x4d, OP_CMP_NE_IMM, "h", 1, 1, 0)               /* t = t!=v */                     \
  X(0x4e, OP_CMP_GT_IMM, "h", 1, 1, 0)               /* t = t>v */                      \
  X(0x4f, OP_CMP_LT_IMM, "h", 1, 1, 0)               /* t = t<v */                      \
  X(0x50, OP_CMP_GE_IMM, "h", 1, 1, 0)               /* t = t>=v */                     \
  X(0x51, OP_CMP_LE_IMM, "h", 1, 1, 0)               /* t = t<=v */                     \
  X(0x52, OP_LOAD_INDIRECT_HALF, "", 1, 1, 0)        /* t = half at r9+t */             \
  X(0x53, OP_LOAD_INDIRECT_WORD, "", 1, 1, 0)        /* t = word at r9+t */             \
  X(0x54, OP_INT_TO_FLOAT, "", 1, 1, 0)              /* t = float(t) */                 \
  X(0x55, OP_FLOAT_TO_INT, "", 1, 1, 0)              /* t = int(t) */                   \
  X(0x56, OP_FADD, "", 2, 1, 0)                      /* l = l+t */                      \
  X(0x57, OP_FADD_FLOAT_INT, "", 2, 1, 0)            /* l = float(t)+l */               \
  X(0x58, OP_FADD_INT_FLOAT, "", 2, 1, 0)            /* l = float(l)+t */               \
  X(0x59, OP_FSUB, "", 2, 1, 0)                      /* l = l-t */                      \
  X(0x5a, OP_FSUB_FLOAT_INT, "", 2, 1, 0)            /* l = l-float(t) */               \
  X(0x5b, OP_FSUB_INT_FLOAT, "", 2, 1, 0)            /* l = float(l)-t */               \
  X(0x5c, OP_FMUL, "", 2, 1, 0)                      /* l = l*t */                      \
  X(0x5d, OP_FMUL_FLOAT_INT, "", 2, 1, 0)            /* l = l*float(t) */               \
  X(0x5e, OP_FMUL_INT_FLOAT, "", 2, 1, 0)            /* l = float(l)*t */               \
  X(0x5f, OP_FDIV, "", 2, 1, 0)                      /* l = l/t */                      \
  X(0x60, OP_FDIV_FLOAT_INT, "", 2, 1, 0)            /* l = l/float(t) */               \
  X(0x61, OP_FDIV_INT_FLOAT, "", 2, 1, 0)            /* l = float(l)/t */               \
  X(0x62, OP_FNEG, "", 1, 1, 0)                      /* t = 0.0-t */                    \
  X(0x63, OP_FCMP_LT, "", 2, 1, 0)                   /* l = l<t */                      \
  X(0x64, OP_FCMP_GT, "", 2, 1, 0)                   /* l = l>t */                      \
  X(0x65, OP_FCMP_EQ, "", 2, 1, 0)                   /* l = l==t */                     \
  X(0x66, OP_FCMP_NE, "", 2, 1, 0)                   /* l = l!=t */                     \
  X(0x67, OP_FCMP_LE, "", 2, 1, 0)                   /* l = l<=t */                     \
  X(0x68, OP_FCMP_GE, "", 2, 1, 0)                   /* l = l>=t */                     \
  X(0x69, OP_FABS, "", 1, 1, 0)                      /* t = t & 0x7fffffff */           \
  X(0x6c, OP_NARROW_BYTE, "", 1, 1, 0)               /* t = t & 0xff */                 \
  X(0x6d, OP_NARROW_SHORT, "", 1, 1, 0)              /* t = (int16_t)t */               \
  X(0x6e, OP_STORE, "b", 2, 1, 0)                    /* store t at address l (mode) */  \
  X(0x6f, OP_ADDR_ADD_OFFSET, "a", 1, 1, 0)          /* t = t+a */                      \
  X(0x70, OP_INC_DEC, "b", 1, 1, 0)                  /* ++/-- at address t (mode) */    \
  X(0x71, OP_STORE_ARG, "b", 1, 0, 0)                /* word at frame top+k = t; pop */ \
  X(0x72, OP_CLEAR_STACK, "", 0, 0, 1)               /* drop every entry */

namespace kivro {

enum Op : uint8_t {
#define KIVRO_OP_ENUM(value, name, operands, pops, pushes, clears) name = value,
  KIVRO_OPS(KIVRO_OP_ENUM)
#undef KIVRO_OP_ENUM
};

inline constexpr uint8_t kFirstServiceOp = 0x80;
inline constexpr int kResultPushRule = -1;

struct OpInfo {
  uint8_t value;
  const char* name;      // "OP_..."
  const char* operands;  // layout letters, see above
  int8_t pops;
  int8_t pushes;         // kResultPushRule for the calls
  bool clears;
};

// Bytes of one operand of layout letter `layout`; 0 for the inline operands
// ('z', 'd'), whose size depends on the bytes themselves.
constexpr size_t operand_size(char layout) {
  switch (layout) {
    case 'b': return 1;
    case 'h': return 2;
    case 'a':
    case 't': return 3;
    case 'z':
    case 'd': return 0;
    default: return 4;  // 'w', 'f'
  }
}

// Per op value: its length in the byte-code when it has no inline operands
// ('z', 'd'; then 0). Values that are no op count 1, as service calls do.
extern const std::array<uint8_t, 256> kFixedOpLengths;

// Row for an op value below 0x80, or nullptr for a value that is not an op.
const OpInfo* op_info(uint8_t value);

// Every listed op, in value order.
const OpInfo* op_list_begin();
const OpInfo* op_list_end();

// Which of the entries an op takes it reads as floats: kTopFloat for the
// top entry t, kBelowFloat for the entry below it l; 0 for every op that
// takes no float.
inline constexpr uint8_t kTopFloat = 1, kBelowFloat = 2;
uint8_t float_entries(uint8_t value);

}  // namespace kivro
