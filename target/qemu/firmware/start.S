/* The processor's first instructions, from the flash at address 0: the
 * exception vectors, a stack for each mode the layer uses, the program's data
 * copied from flash and its zeroed data cleared, then the layer in C++. */
        .section .vectors, "ax"
        .arm
        .global _start
_start:
        ldr     pc, =ResetEntry
        ldr     pc, =UndefinedEntry
        ldr     pc, =SoftwareInterruptEntry
        ldr     pc, =PrefetchAbortEntry
        ldr     pc, =DataAbortEntry
        b       .
        ldr     pc, =IrqEntry
        b       .
        .ltorg

        .text
        .arm
/* CPSR modes, with IRQ and FIQ masked. */
        .equ    MODE_IRQ, 0xD2
        .equ    MODE_SVC, 0xD3
        .equ    MODE_ABT, 0xD7
        .equ    MODE_UND, 0xDB

ResetEntry:
        msr     cpsr_c, #MODE_ABT
        ldr     sp, =__abort_stack_top
        msr     cpsr_c, #MODE_UND
        ldr     sp, =__abort_stack_top
        msr     cpsr_c, #MODE_IRQ
        ldr     sp, =__irq_stack_top
        msr     cpsr_c, #MODE_SVC
        ldr     sp, =__svc_stack_top

        ldr     r0, =__data_load
        ldr     r1, =__data_start
        ldr     r2, =__data_end
1:      cmp     r1, r2
        ldrlo   r3, [r0], #4
        strlo   r3, [r1], #4
        blo     1b

        ldr     r1, =__bss_start
        ldr     r2, =__bss_end
        mov     r3, #0
2:      cmp     r1, r2
        strlo   r3, [r1], #4
        blo     2b

        bl      BootLayer
        b       .

/* Each fault hands its registers to the layer, which reports and stops. */
UndefinedEntry:
        sub     r0, lr, #4
        mov     r1, #1
        b       ReportFault
PrefetchAbortEntry:
        sub     r0, lr, #4
        mov     r1, #3
        b       ReportFault
DataAbortEntry:
        sub     r0, lr, #8
        mov     r1, #4
        b       ReportFault
SoftwareInterruptEntry:
        sub     r0, lr, #4
        mov     r1, #2
        b       ReportFault

IrqEntry:
        sub     lr, lr, #4
        stmfd   sp!, {r0-r3, r12, lr}
        bl      ServiceInterrupt
        ldmfd   sp!, {r0-r3, r12, pc}^

/* Semihosting: r0 the operation, r1 its argument block. */
        .global SemihostingCall
SemihostingCall:
        svc     0x123456
        bx      lr

/* Interrupts on and off for the caller's mode. */
        .global EnableInterrupts
EnableInterrupts:
        mrs     r0, cpsr
        bic     r0, r0, #0x80
        msr     cpsr_c, r0
        bx      lr
        .global DisableInterrupts
DisableInterrupts:
        mrs     r0, cpsr
        orr     r1, r0, #0x80
        msr     cpsr_c, r1
        and     r0, r0, #0x80
        bx      lr
        .global RestoreInterrupts
RestoreInterrupts:
        mrs     r1, cpsr
        bic     r1, r1, #0x80
        orr     r1, r1, r0
        msr     cpsr_c, r1
        bx      lr

/* XScale idle: the core stops until an interrupt is pending at the
 * interrupt controller, taken or not. */
        .global IdleUntilInterrupt
IdleUntilInterrupt:
        mov     r0, #1
        mcr     p14, 0, r0, c7, c0, 0
        bx      lr
        .ltorg
