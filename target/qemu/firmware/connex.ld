/* QEMU's connex board: 16 MB of NOR flash at 0, from which the processor
 * starts, and 64 MB of SDRAM at 0xA0000000. The top 4 MB of SDRAM are not the
 * program's: the layer puts there the blocks that have no model on this board
 * (see os/kernel_map.cpp). */
ENTRY(_start)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 16M
  RAM   (rwx) : ORIGIN = 0xA0000000, LENGTH = 60M
}

SECTIONS
{
  .text : {
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH

  .data : ALIGN(4) {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM

  .stacks (NOLOAD) : ALIGN(8) {
    . += 0x4000;
    __abort_stack_top = .;
    . += 0x1000;
    __irq_stack_top = .;
    . += 0x10000;
    __svc_stack_top = .;
  } > RAM

  /DISCARD/ : { *(.comment) *(.ARM.attributes) }
}
