@ The probe of the image check: v4t_sample holds every class of ARMv4T
@ instruction that the product uses and must pass; every other function holds
@ one instruction, or one system call, that must be found.
    .syntax unified
    .arch armv7ve
    .fpu neon-vfpv4
    .text

    .macro function name
    .arm
    .type \name, %function
\name:
    .endm

    .arch armv4t
function v4t_sample
    push {r4-r7, lr}
    add r0, r1, #255
    subs r0, r1, r2, lsl #3
    orr r0, r0, r1, lsr r2
    mvn r0, #0
    cmp r0, #1
    tst r0, r1, ror #7
    mul r0, r1, r2
    mla r0, r1, r2, r3
    umull r0, r1, r2, r3
    smlal r0, r1, r2, r3
    ldr r0, [r1, #4]
    str r0, [r1, -r2, lsl #2]!
    ldrb r0, [r1], #1
    strb r0, [r1, r2]
    ldrt r0, [r1], #4
    ldrh r0, [r1, #2]
    strh r0, [r1, -r2]
    ldrsb r0, [r1]
    ldrsh r0, [r1, #-6]
    ldmia r1!, {r2, r3}
    stmdb sp, {r0-r3}
    swp r0, r1, [r2]
    swpb r0, r1, [r2]
    mrs r0, cpsr
    msr cpsr_f, r0
    msr cpsr_f, #0xf0000000
    mrc p15, 0, r0, c13, c0, 3
    mcr p15, 0, r0, c7, c10, 4
    mov r7, #5
    svc 0x900005
    ldr r7, =403
    svc 0x900193
    mov r7, #0xf0000
    orr r7, r7, #5
    svc 0x9f0005
    mov lr, pc
    bx r0
    svc 0x9f0005
    bl v4t_sample
    beq 1f
    b v4t_sample
1:  pop {r4-r7, lr}
    bx lr
    .ltorg

    .arch armv7ve
    @ ARMv5T
function newer_blx
    blx r3
function newer_clz
    clz r0, r1
function newer_bkpt
    bkpt #0
    @ ARMv5TE
function newer_smlabb
    smlabb r0, r1, r2, r3
function newer_ldrd
    ldrd r0, r1, [r2]
function newer_strd
    strdeq r0, r1, [r2]
function newer_pld
    pld [r0]
function newer_qadd
    qadd r0, r1, r2
function newer_mcrr
    mcrr p15, 0, r0, r1, c2
    @ ARMv6 and ARMv6K
function newer_uadd8
    uadd8 r0, r1, r2
function newer_smlad
    smlad r0, r1, r2, r3
function newer_umaal
    umaal r0, r1, r2, r3
function newer_smmul
    smmul r0, r1, r2
function newer_usad8
    usad8 r0, r1, r2
function newer_ldrex
    ldrex r0, [r1]
function newer_rev
    rev r0, r1
function newer_sxtb
    sxtb r0, r1
function newer_nop_hint
    nop
    @ ARMv6T2
function newer_mls
    mls r0, r1, r2, r3
function newer_ldrht
    ldrht r0, [r1], #2
function newer_movw
    movw r0, #0x1234
function newer_bfi
    bfi r0, r1, #4, #8
    @ ARMv7
function newer_dmb
    dmb ish
function newer_sdiv
    sdiv r0, r1, r2
    @ VFP and NEON
function newer_vfp
    vadd.f64 d0, d1, d2
function newer_vldr
    vldr d0, [r0]
function newer_neon
    vadd.i8 q0, q1, q2
    @ Thumb and words that are no instruction
    .thumb
    .type newer_thumb, %function
    .thumb_func
newer_thumb:
    adds r0, r0, #1
    bx lr
function newer_undefined
    .inst 0xe7f000f0
function newer_coprocessor_0
    mcr p0, 0, r0, c0, c0, 0

    @ System calls: an old-ABI kernel reads the immediate, an EABI one r7.
function swi_zero
    mov r7, #5
    svc 0
function swi_numbers_differ
    mov r7, #6
    svc 0x900005
function swi_r7_at_run_time
    mov r7, r1
    svc 0x900005
function swi_r7_on_one_path
    cmp r0, #0
    moveq r7, #5
    svc 0x900005
function swi_r7_differs_by_path
    cmp r0, #0
    beq 1f
    mov r7, #5
    b 2f
1:  mov r7, #6
2:  svc 0x900005
    bx lr
function swi_stat64
    mov r7, #195
    svc 0x9000c3
function swi_pread64
    mov r7, #180
    svc 0x9000b4
function swi_indirect_outside_run_time_path
    mov r7, #113
    svc 0x900071
    .type __syscall_dyn, %function
    .arm
__syscall_dyn:
    mov r7, r0
    svc 0x900071
