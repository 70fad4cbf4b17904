// The pool and page helpers over the hosted core's boot services: memory types, contents,
// reallocation and the NULL cases.
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "FwMemoryAllocationTest";

namespace {

class MemoryAllocationTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::SetExitThrows (true);
    gST = hostfw::SystemTable ();
    gBS = hostfw::BootServices ();
    gRT = hostfw::RuntimeServices ();
  }
  void TearDown () override
  {
    hostfw::CoreTeardown ();
    hostfw::SetExitThrows (false);
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // The type of the memory-map descriptor that holds Address.
  static UINT32 TypeAt (const VOID *Address)
  {
    UINTN Size = 0, Key = 0, DescriptorSize = 0;
    UINT32 Version = 0;
    EXPECT_EQ (gBS->GetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> Map (Size + 4 * DescriptorSize);
    Size = Map.size ();
    EXPECT_EQ (gBS->GetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Map.data (), &Key, &DescriptorSize, &Version),
               EFI_SUCCESS);
    UINT64 Where = (UINT64)(UINTN)Address;
    for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
      const EFI_MEMORY_DESCRIPTOR *Entry = (const EFI_MEMORY_DESCRIPTOR *)(Map.data () + Offset);
      if (Where >= Entry->PhysicalStart && Where < Entry->PhysicalStart + Entry->NumberOfPages * EFI_PAGE_SIZE) {
        return Entry->Type;
      }
    }
    return ~0u;
  }
};

TEST_F (MemoryAllocationTest, PoolOfEachKindHasItsType)
{
  struct {
    VOID  *(*Allocate) (UINTN);
    UINT32  Type;
    bool    Zeroed;
  } const Cases[] = {
    { AllocatePool, EfiBootServicesData, false },
    { AllocateZeroPool, EfiBootServicesData, true },
    { AllocateRuntimePool, EfiRuntimeServicesData, false },
    { AllocateRuntimeZeroPool, EfiRuntimeServicesData, true },
    { AllocateReservedPool, EfiReservedMemoryType, false },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Type);
    UINT8 *Buffer = (UINT8 *)Case.Allocate (100);
    ASSERT_NE (Buffer, nullptr);
    EXPECT_EQ (TypeAt (Buffer), Case.Type);
    if (Case.Zeroed) {
      EXPECT_EQ (std::vector<UINT8> (Buffer, Buffer + 100), std::vector<UINT8> (100, 0));
    }
    FreePool (Buffer);
  }
  // Too large for the arena: NULL, no report.
  EXPECT_EQ (AllocateZeroPool (~(UINTN)0 - 8), nullptr);
  EXPECT_EQ (AllocateCopyPool (~(UINTN)0 - 8, "x"), nullptr);
  FreePool (nullptr);   // ignored
}

TEST_F (MemoryAllocationTest, CopyAndReallocate)
{
  const char Text[] = "0123456789";
  CHAR8     *Copy   = (CHAR8 *)AllocateCopyPool (sizeof (Text), Text);
  ASSERT_NE (Copy, nullptr);
  EXPECT_STREQ (Copy, Text);

  // Growing keeps the old bytes and zero-fills the rest; the old block is freed.
  CHAR8 *Grown = (CHAR8 *)ReallocatePool (sizeof (Text), 40, Copy);
  ASSERT_NE (Grown, nullptr);
  EXPECT_STREQ (Grown, Text);
  EXPECT_EQ (std::vector<UINT8> (Grown + sizeof (Text), Grown + 40), std::vector<UINT8> (40 - sizeof (Text), 0));
  EXPECT_THROW (gBS->FreePool (Copy), hostfw::MachineExitException);   // already freed: strict misuse

  // Shrinking keeps what fits.
  CHAR8 *Shrunk = (CHAR8 *)ReallocatePool (40, 4, Grown);
  ASSERT_NE (Shrunk, nullptr);
  EXPECT_EQ (memcmp (Shrunk, "0123", 4), 0);

  // No old block: a new zeroed one. No memory: NULL, and the old block stays the caller's.
  UINT8 *Fresh = (UINT8 *)ReallocatePool (0, 8, nullptr);
  ASSERT_NE (Fresh, nullptr);
  EXPECT_EQ (std::vector<UINT8> (Fresh, Fresh + 8), std::vector<UINT8> (8, 0));
  EXPECT_EQ (ReallocatePool (4, ~(UINTN)0 - 8, Shrunk), nullptr);
  EXPECT_EQ (memcmp (Shrunk, "0123", 4), 0);
  FreePool (Shrunk);
  FreePool (Fresh);
}

TEST_F (MemoryAllocationTest, Pages)
{
  EXPECT_EQ (AllocatePages (0), nullptr);
  VOID *Pages = AllocatePages (3);
  ASSERT_NE (Pages, nullptr);
  EXPECT_EQ ((UINTN)Pages % EFI_PAGE_SIZE, 0u);
  EXPECT_EQ (TypeAt (Pages), (UINT32)EfiBootServicesData);
  SetMem (Pages, 3 * EFI_PAGE_SIZE, 0x5A);
  FreePages (Pages, 3);
  EXPECT_EQ (TypeAt (Pages), (UINT32)EfiConventionalMemory);

  VOID *Reserved = AllocateReservedPages (1);
  ASSERT_NE (Reserved, nullptr);
  EXPECT_EQ (TypeAt (Reserved), (UINT32)EfiReservedMemoryType);
  FreePages (Reserved, 1);
  FreePages (nullptr, 1);   // ignored
}

}  // namespace
