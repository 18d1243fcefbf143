! Writes the binary AVS UCD fixtures of AVSUcd_test.cpp into the directory
! given as the first argument, with gfortran's own unformatted I/O:
! sequential access frames every record with 4-byte length markers, stream
! access writes the same bytes without them.
!   gfortran -o gen_ucd gen_ucd.f90 && ./gen_ucd OUTDIR
!
! Every mesh has 12 nodes (node i at (i, 2i, 3i) / 4), two elements and
! three node components "density" (veclen 1), "velocity" (3) and a
! 16-character name (1); value p (1 to 5) of node i is 100 i + p + shift.
!
! It also writes, with sequential access only, the two-hexahedra model of
! tests/filter/readers/gen_ucdbin.py as fortran_m1_dD_nT_eT_00000.ucd, for
! both node layouts (D 1: one record per node, 2: four arrays) and the data
! types T 1 to 4 in both component sections; see that script for the model.
program gen_ucd
    implicit none
    character(len=512) :: dir
    call get_command_argument(1, dir)
    call write_ucd(trim(dir)//'/hex_markers.ucd', .false., 7_1, .false., 0.0)
    call write_ucd(trim(dir)//'/hex_stream.ucd', .true., 7_1, .false., 0.0)
    call write_ucd(trim(dir)//'/hex_step2.ucd', .false., 7_1, .false., 1000.0)
    call write_ucd(trim(dir)//'/tet2_stream.ucd', .true., 11_1, .false., 0.0)
    call write_ucd(trim(dir)//'/quad_stream.ucd', .true., 3_1, .false., 0.0)
    call write_ucd(trim(dir)//'/mixed_markers.ucd', .false., 7_1, .true., 0.0)
    call write_hexes(trim(dir))
contains
    integer function nodes_per_element(code)
        integer(1), intent(in) :: code
        select case (code)
        case (4, 3)
            nodes_per_element = 4
        case (7)
            nodes_per_element = 8
        case (11)
            nodes_per_element = 10
        case default
            nodes_per_element = 20
        end select
    end function

    subroutine write_ucd(path, stream, code, mixed, shift)
        character(len=*), intent(in) :: path
        logical, intent(in) :: stream, mixed
        integer(1), intent(in) :: code
        real, intent(in) :: shift
        integer, parameter :: nn = 12, ne = 2, nc = 3
        integer :: u, i, j, p
        integer :: ids(ne), materials(ne)
        integer(1) :: types(ne)
        integer, allocatable :: conn(:)
        character(len=16) :: names(nc), units(nc)
        integer :: veclens(nc)
        real :: values(5)

        if (stream) then
            open(newunit=u, file=path, form='unformatted', access='stream', status='replace')
        else
            open(newunit=u, file=path, form='unformatted', access='sequential', status='replace')
        end if
        write(u) 'AVS UCD'
        write(u) 1.0
        write(u) 'fixture written by gfortran'//repeat(' ', 43)
        write(u) 1
        write(u) 0.5
        write(u) nn
        write(u) 1
        do i = 1, nn
            write(u) i, real(i) / 4.0, real(2 * i) / 4.0, real(3 * i) / 4.0
        end do
        write(u) ne
        ids = [(10 + i, i = 1, ne)]
        materials = [(1, i = 1, ne)]
        types = code
        if (mixed) types(2) = 4_1
        write(u) ids
        write(u) materials
        write(u) types
        p = nodes_per_element(code)
        allocate(conn(p * ne))
        ! Element e, entry j: node number mod(e p + j + 3 e, 12) + 1, so node 1 and
        ! node 12 both occur.
        do i = 0, ne - 1
            do j = 0, p - 1
                conn(i * p + j + 1) = mod(i * p + j + 3 * i, nn) + 1
            end do
        end do
        write(u) conn
        write(u) nc
        write(u) 1
        names = [character(len=16) :: 'density', 'velocity', 'abcdefghijklmnop']
        units = [character(len=16) :: 'kg/m3', 'm/s', 'K']
        veclens = [1, 3, 1]
        do i = 1, nc
            write(u) names(i), units(i), veclens(i), 0, 0.0
        end do
        do i = 1, nn
            values = [(real(100 * i + j) + shift, j = 1, 5)]
            write(u) values
        end do
        close(u)
    end subroutine

    ! The two hexahedra of gen_ucdbin.py in every layout with markers.
    subroutine write_hexes(dir)
        character(len=*), intent(in) :: dir
        integer, parameter :: nn = 12, ne = 2
        integer :: desc, dt, u, i, j, k, n
        character(len=64) :: name
        real :: xyz(3, nn), nvals(5, nn), evals(3, ne)
        integer :: conn(8, ne), nlisted(3), nlisted_e(2), listed(nn, 3), listed_e(ne, 2)
        integer :: node_numbers(nn), elem_ids(ne)

        do k = 0, 1
            do j = 0, 1
                do i = 0, 2
                    n = i + 3 * j + 6 * k + 1
                    xyz(:, n) = [0.5 * i - 2.0, 1.25 * j, 2.0 * k]
                end do
            end do
        end do
        conn(:, 1) = [1, 2, 5, 4, 7, 8, 11, 10]
        conn(:, 2) = [2, 3, 6, 5, 8, 9, 12, 11]
        do n = 1, nn
            nvals(:, n) = [(10.0 * n + k + 0.25, k = 0, 3), -1.0]
            node_numbers(n) = n
        end do
        nvals(3, 6) = -999.0
        evals(:, 1) = [1.0, -5.0, 1.0]
        evals(:, 2) = [0.0, -7.0, 3.0]
        elem_ids = [101, 102]
        ! Positions listed by the sparse layouts, in file order.
        nlisted = [8, 6, 0]
        listed(1:8, 1) = [1, 2, 4, 5, 7, 8, 10, 11]
        listed(1:6, 2) = [1, 3, 5, 7, 9, 11]
        nlisted_e = [1, 2]
        listed_e(1:1, 1) = [2]
        listed_e(1:2, 2) = [2, 1]

        do desc = 1, 2
            do dt = 1, 4
                write(name, '(a,i1,a,i1,a,i1,a)') '/fortran_m1_d', desc, '_n', dt, '_e', dt, &
                    '_00000.ucd'
                open(newunit=u, file=dir//trim(name), form='unformatted', &
                     access='sequential', status='replace')
                write(u) 'AVS UCD'
                write(u) 1.0
                write(u) 'two hexahedra'//repeat(' ', 57)
                write(u) 0
                write(u) 0.5
                write(u) nn
                write(u) desc
                if (desc == 1) then
                    do n = 1, nn
                        write(u) n, xyz(:, n)
                    end do
                else
                    write(u) [(n, n = 1, nn)]
                    write(u) xyz(1, :)
                    write(u) xyz(2, :)
                    write(u) xyz(3, :)
                end if
                write(u) ne
                write(u) elem_ids
                write(u) [1, 2]
                write(u) [7_1, 7_1]
                write(u) conn
                call write_section(u, dt, 3, &
                    [character(len=16) :: 'pressure', 'velocity', 'empty'], &
                    [character(len=16) :: 'Pa', 'm/s', 'none'], [1, 3, 1], [0, 1, 1], &
                    [0.0, -999.0, -1.0], nvals, node_numbers, nlisted, listed)
                call write_section(u, dt, 2, [character(len=16) :: 'stress', 'count'], &
                    [character(len=16) :: 'MPa', '1'], [2, 1], [1, 0], [0.0, 3.0], &
                    evals, elem_ids, nlisted_e, listed_e)
                close(u)
            end do
        end do
    end subroutine

    ! One component section of nc components over the columns of values.
    subroutine write_section(u, dt, nc, names, units, veclens, flags, nulls, values, &
                             numbers, nlisted, listed)
        integer, intent(in) :: u, dt, nc, veclens(nc), flags(nc), numbers(:)
        integer, intent(in) :: nlisted(nc), listed(:, :)
        character(len=16), intent(in) :: names(nc), units(nc)
        real, intent(in) :: nulls(nc), values(:, :)
        integer :: c, k, m, first

        write(u) nc
        write(u) dt
        do c = 1, nc
            if (dt <= 2) then
                write(u) names(c), units(c), veclens(c), flags(c), nulls(c)
            else
                write(u) names(c), units(c), veclens(c)
            end if
        end do
        select case (dt)
        case (1)
            do m = 1, size(values, 2)
                write(u) values(:, m)
            end do
        case (2)
            do k = 1, size(values, 1)
                write(u) values(k, :)
            end do
        case default
            first = 1
            do c = 1, nc
                write(u) nlisted(c)
                if (dt == 3) then
                    do m = 1, nlisted(c)
                        write(u) numbers(listed(m, c)), &
                            values(first:first + veclens(c) - 1, listed(m, c))
                    end do
                else
                    write(u) numbers(listed(1:nlisted(c), c))
                    do k = first, first + veclens(c) - 1
                        write(u) values(k, listed(1:nlisted(c), c))
                    end do
                end if
                first = first + veclens(c)
            end do
        end select
    end subroutine
end program gen_ucd
