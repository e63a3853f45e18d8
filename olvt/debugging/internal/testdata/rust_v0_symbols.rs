// A small Rust library whose v0 symbol names exercise the demangler:
// nested modules, closures, inherent and trait impls, generics with type and
// const arguments, tuples, arrays, slices, references, pointers, function
// pointers, trait objects and a non-ASCII identifier.

#![allow(dead_code)]
#![allow(non_snake_case)]

pub mod outer {
    pub mod inner {
        #[inline(never)]
        pub fn leaf(x: u32) -> u32 {
            x.wrapping_mul(3)
        }
    }
}

pub struct Foo<T>(pub T);

impl<T: Copy> Foo<T> {
    #[inline(never)]
    pub fn get(&self) -> T {
        self.0
    }
}

pub trait Speak {
    fn speak(&self) -> usize;
}

impl Speak for u8 {
    #[inline(never)]
    fn speak(&self) -> usize {
        *self as usize
    }
}

impl<T> Speak for Foo<T> {
    #[inline(never)]
    fn speak(&self) -> usize {
        7
    }
}

impl Speak for (u8, i16, u32, i64, u128) {
    #[inline(never)]
    fn speak(&self) -> usize {
        5
    }
}

impl Speak for [u8; 16] {
    #[inline(never)]
    fn speak(&self) -> usize {
        16
    }
}

impl Speak for [i32] {
    #[inline(never)]
    fn speak(&self) -> usize {
        self.len()
    }
}

impl Speak for (char,) {
    #[inline(never)]
    fn speak(&self) -> usize {
        1
    }
}

impl Speak for () {
    #[inline(never)]
    fn speak(&self) -> usize {
        0
    }
}

impl Speak for fn(u8) -> u8 {
    #[inline(never)]
    fn speak(&self) -> usize {
        2
    }
}

impl Speak for *const f64 {
    #[inline(never)]
    fn speak(&self) -> usize {
        3
    }
}

impl Speak for *mut bool {
    #[inline(never)]
    fn speak(&self) -> usize {
        4
    }
}

impl<'a> Speak for &'a mut str {
    #[inline(never)]
    fn speak(&self) -> usize {
        self.len()
    }
}

impl<'a> Speak for &'a dyn Fn(u8) -> u8 {
    #[inline(never)]
    fn speak(&self) -> usize {
        (self)(1) as usize
    }
}

impl<'a> Speak for &'a (dyn Send + Sync) {
    #[inline(never)]
    fn speak(&self) -> usize {
        8
    }
}

#[inline(never)]
pub fn with_const<const N: usize>() -> usize {
    N
}

#[inline(never)]
pub fn with_neg<const N: i32>() -> i32 {
    N
}

#[inline(never)]
pub fn gödel(x: i8) -> i8 {
    x
}

#[inline(never)]
pub fn run_closure(v: u32) -> u32 {
    let c = move |x: u32| x + v;
    let d = move |x: u32| x * v;
    std::hint::black_box(c)(1) + std::hint::black_box(d)(2)
}

#[inline(never)]
pub fn generic<T: Speak + ?Sized>(t: &T) -> usize {
    t.speak()
}

pub fn instantiate() -> usize {
    let f: fn(u8) -> u8 = |x| x;
    let g = |x: u8| x + 1;
    let dynf: &dyn Fn(u8) -> u8 = &g;
    let s: &(dyn Send + Sync) = &5u8;
    let mut text = String::from("abc");
    let t: &mut str = text.as_mut_str();
    generic(&1u8)
        + generic(&Foo(2u16))
        + Foo(3i64).get()  as usize
        + Foo((1u8, 2u8)).get().0 as usize
        + generic(&(1u8, 2i16, 3u32, 4i64, 5u128))
        + generic(&[0u8; 16])
        + generic(&[1i32, 2][..])
        + generic(&('c',))
        + generic(&())
        + generic(&f)
        + generic(&(std::ptr::null::<f64>()))
        + generic(&(std::ptr::null_mut::<bool>()))
        + generic(&t)
        + generic(&dynf)
        + generic(&s)
        + with_const::<16>()
        + with_const::<0>()
        + with_neg::<-5>() as usize
        + gödel(3) as usize
        + run_closure(4) as usize
        + outer::inner::leaf(5) as usize
}
