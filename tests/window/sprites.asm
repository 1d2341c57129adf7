; A stand-in workload for an emulator: a DOS .COM program of our own that
; animates eight 16x16 sprites in mode 13h, one step each vertical
; retrace (70 Hz), until a key is pressed. Each frame clears each
; sprite's band of 16 lines and draws it again: about 40 KiB written to
; display memory a frame, as a game that redraws its moving parts does.
; nasm -f bin sprites.asm -o sprites.com
bits 16
org 100h
start:
  mov ax, 0013h
  int 10h
  mov ax, 0A000h
  mov es, ax
  xor bp, bp              ; frame number
frame:
  mov dx, 03DAh
.inRetrace:
  in al, dx
  test al, 8
  jnz .inRetrace
.beforeRetrace:
  in al, dx
  test al, 8
  jz .beforeRetrace
  xor si, si              ; sprite number
.sprite:
  mov ax, si              ; its band starts at line 20 + 22 * si
  mov bx, 22
  mul bx
  add ax, 20
  mov bx, 320
  mul bx
  mov di, ax
  push di
  mov cx, 16 * 320 / 2    ; the band cleared
  xor ax, ax
  rep stosw
  pop di
  mov ax, si              ; x = frame * (si + 1) mod 304
  inc ax
  mul bp
  xor dx, dx
  mov bx, 304
  div bx
  add di, dx
  mov ax, si
  add al, 40
  mov ah, al
  mov bx, 16
.row:
  mov cx, 8
  rep stosw
  add di, 320 - 16
  dec bx
  jnz .row
  inc si
  cmp si, 8
  jb .sprite
  inc bp
  mov ah, 1               ; a key ends it
  int 16h
  jz frame
  xor ah, ah
  int 16h
  mov ax, 0003h
  int 10h
  ret
